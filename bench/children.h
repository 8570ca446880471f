// The programs that the benchmark's groups start and measure from outside, and the simulator's
// port opened directly, to take its own answer time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

inline constexpr int PatienceMs = 10000;

// Keeps this process, and the programs it starts from now on, on the processor it runs on.
void KeepToOneProcessor();

// A child program, stopped with the benchmark; its announcements go to a folder of its own.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QString& runtime,
          const QProcessEnvironment& extra = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The first line on the channel that holds `mark`.
    QByteArray LineWith(QProcess::ProcessChannel channel, const QByteArray& mark);

private:
    QProcess m_process;
};

// The simulator's port, opened directly in raw mode: its answer time with nothing between.
class DirectLine {
public:
    explicit DirectLine(const QByteArray& path);
    ~DirectLine();
    DirectLine(const DirectLine&) = delete;
    DirectLine& operator=(const DirectLine&) = delete;

    // Microseconds from writing the first frame to the answer to the last, each frame written
    // once the answer to the one before has come, as the link sends them.
    double AnswersUs(const QList<QByteArray>& frames);

private:
    // Writes the frame and reads up to the end of its answer.
    void Exchange(const QByteArray& frame);

    int m_fd;
};

} // namespace bench
