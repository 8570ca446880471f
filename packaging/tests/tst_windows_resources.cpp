// The Windows resources of kelvane.exe, compiled here with the MinGW resource compiler and read
// back from the compiled file: the version resource, the icon group and the manifest.
#include "app/application.h"
#include "app/version.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>
#include <stdexcept>

namespace {

// Resource types, as the Windows headers number them, and the names that the program uses.
const QString IconType = QStringLiteral("#3");
const QString IconGroupType = QStringLiteral("#14");
const QString VersionType = QStringLiteral("#16");
const QString ManifestType = QStringLiteral("#24");
// The version resource and the manifest are both looked up under this number; Windows takes a
// program's own manifest from number 1.
const QString FirstNumber = QStringLiteral("#1");
// Qt's Windows platform looks the application's icon up by this name.
const QString QtIconName = QStringLiteral("IDI_ICON1");

// Every read through here is checked against the end of the data, so a cut or misread resource
// throws instead of yielding stray bytes. Two bytes at offset 9 of a 10-byte array throw, as 9 + 2
// is more than 10. The size is cast to a signed type so that the sum stays signed.
template <typename Number> Number ReadAt(const QByteArray& bytes, qsizetype at) {
    if (at < 0 || at + qsizetype(sizeof(Number)) > bytes.size())
        throw std::out_of_range("read past the end of the resource data");
    return qFromLittleEndian<Number>(bytes.constData() + at);
}

quint16 Word(const QByteArray& bytes, qsizetype at) {
    return ReadAt<quint16>(bytes, at);
}
quint32 Dword(const QByteArray& bytes, qsizetype at) {
    return ReadAt<quint32>(bytes, at);
}
// Rounds up to the next multiple of four, where resource files and version nodes place their
// parts: 5 becomes 8, and 8 stays 8.
qsizetype Aligned(qsizetype at) {
    return (at + 3) & ~qsizetype(3);
}

// Reads the zero-ended UTF-16 text at `at` and moves `at` past its end.
QString ReadText(const QByteArray& bytes, qsizetype& at) {
    QString text;
    // A text without its closing zero ends in the exception from Word(), not in an endless loop.
    for (; Word(bytes, at) != 0; at += 2)
        text.append(QChar(Word(bytes, at)));
    at += 2;
    return text;
}

// One entry of a compiled resource file. A type or name given by number reads "#" and the
// number, as Windows writes it; named types do not occur here.
struct Resource {
    QString type;
    QString name;
    QByteArray data;
};

// A first word of 0xFFFF announces a number in the word after it; anything else is already the
// first character of a text. Either way `at` ends up behind the field, ready for the next one.
QString ReadNameOrNumber(const QByteArray& bytes, qsizetype& at) {
    if (Word(bytes, at) == 0xFFFF) {
        // The step comes first, so the number lies two bytes back: from 8, `at` moves to 12 and
        // the number is read at 10.
        at += 4;
        return QStringLiteral("#%1").arg(Word(bytes, at - 2));
    }
    return ReadText(bytes, at);
}

// Walks the entries one after another. Each starts with its data size and header size, then its
// type and name; the rest of the header is skipped by its size. A 32-bit resource file opens with
// an empty entry of type and name 0, which stays in the list as "#0" and matches none of the
// lookups.
QList<Resource> ReadResourceFile(const QByteArray& file) {
    QList<Resource> resources;
    for (qsizetype at = 0; at < file.size();) {
        const quint32 dataSize = Dword(file, at);
        const quint32 headerSize = Dword(file, at + 4);
        qsizetype field = at + 8;
        Resource resource;
        resource.type = ReadNameOrNumber(file, field);
        resource.name = ReadNameOrNumber(file, field);
        resource.data = file.mid(at + headerSize, dataSize);
        resources.append(resource);
        // The data size leaves out the padding, so the next entry starts at the rounded-up end.
        // With a header of 32 bytes and no data, an entry at 0 is followed by one at 32.
        at = Aligned(at + headerSize + dataSize);
    }
    return resources;
}

// A node of the version resource: a key with a value and child nodes.
struct VersionNode {
    QString key;
    QByteArray value;
    bool isText = false;
    QList<VersionNode> children;

    // Looks at direct children only and returns the first match. It throws when there is none, so
    // calls can be chained without checks. The reference points into this node and lives no longer
    // than it does.
    const VersionNode& Child(const QString& childKey) const {
        for (const VersionNode& child : children)
            if (child.key == childKey)
                return child;
        throw std::runtime_error("no node " + childKey.toStdString() + " under " +
                                 key.toStdString());
    }

    // The stored value includes its closing zero, which would otherwise become part of the string
    // and spoil comparisons. "Kelvane" takes 16 bytes, thus 8 units, and the section before the
    // first zero leaves 7 characters.
    QString Text() const {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(value.constData()),
                                  value.size() / 2)
            .section(QChar(0), 0, 0);
    }
};

// Reads a node and, by recursion, all below it. A node holds three words (whole length, value
// length, type), the key, the value and the children, with padding to four bytes between them. For
// the root, the 15-letter key and its zero run from 6 to 38, the 52-byte value from 40 to 92, and
// the first child starts at 92. Offsets count from the start of `bytes`, so the padding is right
// only if the resource itself begins there.
VersionNode ReadVersionNode(const QByteArray& bytes, qsizetype start) {
    const qsizetype end = start + Word(bytes, start);
    const quint16 valueLength = Word(bytes, start + 2);
    VersionNode node;
    node.isText = Word(bytes, start + 4) == 1;
    qsizetype at = start + 6;
    node.key = ReadText(bytes, at);
    at = Aligned(at);
    // A text value's length counts UTF-16 units, any other value's counts bytes.
    const qsizetype valueBytes = node.isText ? 2 * valueLength : valueLength;
    node.value = bytes.mid(at, valueBytes);
    // A child's length does not count the padding behind it, so the step to its sibling is rounded
    // up. The parent's own length ends the loop.
    for (at = Aligned(at + valueBytes); at < end; at = Aligned(at + Word(bytes, at)))
        node.children.append(ReadVersionNode(bytes, at));
    return node;
}

// Size and colour depth read from an icon image itself: a PNG or a Windows bitmap.
struct ImageFormat {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

ImageFormat ReadImageFormat(const QByteArray& image) {
    if (image.startsWith("\x89PNG")) {
        // PNG stores its numbers with the high byte first, unlike everything else read here, so
        // Dword() would give wrong sizes.
        const auto bigEndian = [&](qsizetype at) {
            return qFromBigEndian<quint32>(image.constData() + at);
        };
        const int bitDepth = quint8(image.at(24));
        const int channels = quint8(image.at(25)) == 6 ? 4 : 3; // RGBA or RGB
        // Bit depth is per channel: 8 bits in RGBA make the 32 bits per pixel that the icon group
        // states.
        return {int(bigEndian(16)), int(bigEndian(20)), bitDepth * channels};
    }
    // A bitmap's height counts the transparency mask below the picture.
    return {int(Dword(image, 4)), int(Dword(image, 8)) / 2, int(Word(image, 14))};
}

// All four parts are always written, as the file version string and the manifest's version are
// both compared with this form.
QString ProgramVersion() {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(app::MajorVersion)
        .arg(app::MinorVersion)
        .arg(app::BugVersion)
        .arg(app::NonReleaseVersion);
}

} // namespace

// Qt Test runs initTestCase() first and skips the other tests if it fails, so they can rely on the
// compiled resources, the version tree and the icon group being there. The tests only read these
// shared members, and so do not depend on each other's order.
class tst_WindowsResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void fixedVersionInformation();
    void versionStrings_data();
    void versionStrings();
    void stringTableMatchesTranslation();

    void iconGroupHoldsSevenImages();
    void iconGroupImage_data();
    void iconGroupImage();

    void manifestRunsWithInvokersRights();
    void manifestBindsCommonControlsSix();
    void manifestDeclaresWindowsVersion_data();
    void manifestDeclaresWindowsVersion();
    void manifestLeftToMicrosoftsLinker();

private:
    QList<Resource> Compile(const QStringList& definitions = {});
    const Resource& Find(const QString& type, const QString& name) const;
    QXmlStreamAttributes ManifestElement(const QString& name, int occurrence = 0) const;

    QTemporaryDir scratch;
    QList<Resource> resources;
    VersionNode version;
    QByteArray iconGroup;
};

QList<Resource> tst_WindowsResources::Compile(const QStringList& definitions) {
    // The number of definitions names the output, so the plain build (kelvane-0.res) and the one
    // with a single definition (kelvane-1.res) do not overwrite each other. Two builds with
    // equally many definitions would share a file.
    const QString output =
        scratch.filePath(QStringLiteral("kelvane-%1.res").arg(definitions.size()));
    // The preprocessor is named explicitly, so its options must be given too: -E stops it after
    // preprocessing, and -xc makes it read the input as C whatever the file's ending.
    QStringList arguments{QStringLiteral("--preprocessor=" KELVANE_RC_PREPROCESSOR),
                          QStringLiteral("--preprocessor-arg=-E"),
                          QStringLiteral("--preprocessor-arg=-xc")};
    for (const QString& definition : definitions)
        arguments << QStringLiteral("--define=") + definition;
    // The format is stated because ReadResourceFile() understands only this one, not the object
    // file that windres can also write.
    arguments << QStringLiteral("--output-format=res") << QStringLiteral("--input=" KELVANE_RC_FILE)
              << QStringLiteral("--output=") + output;
    QProcess windres;
    // The compiler's own messages appear in the test's output, since the exception below says only
    // that it failed.
    windres.setProcessChannelMode(QProcess::ForwardedChannels);
    windres.start(QStringLiteral(KELVANE_WINDRES), arguments);
    // waitForFinished() is also false when the program never started. Failures throw because
    // QVERIFY returns without a value and cannot be used in a function that has to return one.
    if (!windres.waitForFinished(60000) || windres.exitStatus() != QProcess::NormalExit ||
        windres.exitCode() != 0)
        throw std::runtime_error("the resource compiler failed on " KELVANE_RC_FILE);
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no compiled resource file");
    return ReadResourceFile(file.readAll());
}

// The reference points into `resources`, so it holds only as long as that list is not replaced.
const Resource& tst_WindowsResources::Find(const QString& type, const QString& name) const {
    for (const Resource& resource : resources)
        if (resource.type == type && resource.name == name)
            return resource;
    throw std::runtime_error(
        QStringLiteral("no resource of type %1 named %2").arg(type, name).toStdString());
}

// Returns the attributes of the element with this name that comes at the given place in document
// order, counted from 0. No such element gives an empty list, which
// manifestDeclaresWindowsVersion() uses to find the end; an element without attributes looks the
// same.
QXmlStreamAttributes tst_WindowsResources::ManifestElement(const QString& name,
                                                           int occurrence) const {
    QXmlStreamReader reader(Find(ManifestType, FirstNumber).data);
    while (!reader.atEnd()) {
        // The countdown runs only when the name matches. For occurrence 1 the first match compares
        // 1 and leaves 0, and the second match returns.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name &&
            occurrence-- == 0)
            return reader.attributes();
    }
    // atEnd() is also true after a parse error, so without this check broken XML would pass for a
    // missing element.
    if (reader.hasError())
        throw std::runtime_error("the manifest is no XML: " + reader.errorString().toStdString());
    return {};
}

void tst_WindowsResources::initTestCase() {
    QVERIFY2(QFileInfo(QStringLiteral(KELVANE_WINDRES)).isExecutable(),
             "x86_64-w64-mingw32-windres is missing: run tools/install-deps");
    QVERIFY(scratch.isValid());
    // The helpers report by exception; turning it into QFAIL here gives the reason as an ordinary
    // test failure.
    try {
        resources = Compile();
        version = ReadVersionNode(Find(VersionType, FirstNumber).data, 0);
        iconGroup = Find(IconGroupType, QtIconName).data;
    } catch (const std::exception& failure) {
        QFAIL(failure.what());
    }
}

void tst_WindowsResources::fixedVersionInformation() {
    QCOMPARE(version.key, QStringLiteral("VS_VERSION_INFO"));
    const QByteArray& fixed = version.value;
    QCOMPARE(fixed.size(), 52);
    QCOMPARE(Dword(fixed, 0), 0xFEEF04BDu); // signature
    const quint32 high = quint32(app::MajorVersion) << 16 | quint32(app::MinorVersion);
    const quint32 low = quint32(app::BugVersion) << 16 | quint32(app::NonReleaseVersion);
    QCOMPARE(Dword(fixed, 8), high); // file version
    QCOMPARE(Dword(fixed, 12), low);
    QCOMPARE(Dword(fixed, 16), high); // product version
    QCOMPARE(Dword(fixed, 20), low);
    QCOMPARE(Dword(fixed, 32), 0x4u); // VOS__WINDOWS32
    QCOMPARE(Dword(fixed, 36), 0x1u); // VFT_APP
}

void tst_WindowsResources::versionStrings_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* key, const QString& expected) {
        // The key doubles as the row's name, so a failure shows which string is wrong.
        QTest::newRow(key) << QString::fromLatin1(key) << expected;
    };
    row("CompanyName", QStringLiteral("Kelvane"));
    row("FileDescription", QStringLiteral("Test and control tool for a flat-field light panel"));
    row("FileVersion", ProgramVersion());
    row("InternalName", QStringLiteral("kelvane"));
    row("LegalCopyright", app::Notice());
    row("OriginalFilename", QStringLiteral("kelvane.exe"));
    row("ProductName", QStringLiteral("Kelvane"));
    row("ProductVersion", QString::fromLatin1(app::ShortVersion));
    row("Release", QStringLiteral("Development"));
}

void tst_WindowsResources::versionStrings() {
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const VersionNode& strings = version.Child(QStringLiteral("StringFileInfo"));
    // With exactly one string table, looking at the first child below covers every language there
    // is.
    QCOMPARE(strings.children.size(), 1);
    const VersionNode& entry = strings.children.first().Child(key);
    // ReadVersionNode() doubles the length of text values only, so a string marked as binary would
    // be read at half its size.
    QVERIFY(entry.isText);
    QCOMPARE(entry.Text(), expected);
}

// Windows shows the strings only when their table is named for a language and code page that
// the translation entry lists.
void tst_WindowsResources::stringTableMatchesTranslation() {
    const VersionNode& translation =
        version.Child(QStringLiteral("VarFileInfo")).Child(QStringLiteral("Translation"));
    QCOMPARE(translation.value.size(), 4);
    // Language and code page become four hexadecimal digits each, padded with zeros: 0x0409 and
    // 0x04b0 give "040904B0". arg() writes lower-case digits, hence toUpper() for the
    // case-sensitive comparison.
    const QString table = QStringLiteral("%1%2")
                              .arg(Word(translation.value, 0), 4, 16, QChar('0'))
                              .arg(Word(translation.value, 2), 4, 16, QChar('0'))
                              .toUpper();
    QCOMPARE(version.Child(QStringLiteral("StringFileInfo")).children.first().key, table);
}

void tst_WindowsResources::iconGroupHoldsSevenImages() {
    const auto count = [this](const QString& type) {
        return std::count_if(resources.cbegin(), resources.cend(),
                             [&](const Resource& resource) { return resource.type == type; });
    };
    QCOMPARE(count(IconGroupType), 1);
    QCOMPARE(Word(iconGroup, 2), quint16(1)); // an icon, not a cursor
    QCOMPARE(Word(iconGroup, 4), quint16(7));
    // A header of 6 bytes and 14 for each entry: 104 bytes for seven images.
    QCOMPARE(iconGroup.size(), 6 + 7 * 14);
    // As many images as entries: together with iconGroupImage(), which follows each entry to its
    // image, this catches an image left out of the group.
    QCOMPARE(count(IconType), 7);
}

// The index is the entry's place in the group, so these rows fix the order of the images as well
// as their formats.
void tst_WindowsResources::iconGroupImage_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bitsPerPixel");
    QTest::newRow("48 px, 8 bits") << 0 << 48 << 8;
    QTest::newRow("32 px, 8 bits") << 1 << 32 << 8;
    QTest::newRow("16 px, 8 bits") << 2 << 16 << 8;
    QTest::newRow("256 px, 32 bits") << 3 << 256 << 32;
    QTest::newRow("48 px, 32 bits") << 4 << 48 << 32;
    QTest::newRow("32 px, 32 bits") << 5 << 32 << 32;
    QTest::newRow("16 px, 32 bits") << 6 << 16 << 32;
}

// The group's entry and the image it points to both have the listed size and depth.
void tst_WindowsResources::iconGroupImage() {
    QFETCH(int, index);
    QFETCH(int, size);
    QFETCH(int, bitsPerPixel);
    // Entry 3, for example, starts at 6 + 42 = 48.
    const QByteArray entry = iconGroup.mid(6 + 14 * index, 14);
    const int sizeByte = size == 256 ? 0 : size; // a byte holds 256 as 0
    QCOMPARE(int(quint8(entry.at(0))), sizeByte);
    QCOMPARE(int(quint8(entry.at(1))), sizeByte);
    QCOMPARE(int(Word(entry, 6)), bitsPerPixel);

    // The entry's last word is the number under which the image is stored as a resource of its
    // own; a wrong one makes Find() throw.
    const QByteArray& image = Find(IconType, QStringLiteral("#%1").arg(Word(entry, 12))).data;
    QCOMPARE(qsizetype(Dword(entry, 8)), image.size());
    const ImageFormat format = ReadImageFormat(image);
    QCOMPARE(format.width, size);
    QCOMPARE(format.height, size);
    QCOMPARE(format.bitsPerPixel, bitsPerPixel);
}

void tst_WindowsResources::manifestRunsWithInvokersRights() {
    const QXmlStreamAttributes level = ManifestElement(QStringLiteral("requestedExecutionLevel"));
    QCOMPARE(level.value(QStringLiteral("level")), QStringLiteral("asInvoker"));
    QCOMPARE(level.value(QStringLiteral("uiAccess")), QStringLiteral("false"));
    // The first assemblyIdentity in the manifest has to be the program's own.
    QCOMPARE(ManifestElement(QStringLiteral("assemblyIdentity")).value(QStringLiteral("version")),
             ProgramVersion());
}

void tst_WindowsResources::manifestBindsCommonControlsSix() {
    // Occurrence 1 is the second assemblyIdentity, the one for the library. Putting it before the
    // program's own would break this test and manifestRunsWithInvokersRights().
    const QXmlStreamAttributes controls = ManifestElement(QStringLiteral("assemblyIdentity"), 1);
    QCOMPARE(controls.value(QStringLiteral("name")),
             QStringLiteral("Microsoft.Windows.Common-Controls"));
    QCOMPARE(controls.value(QStringLiteral("version")), QStringLiteral("6.0.0.0"));
    QCOMPARE(controls.value(QStringLiteral("publicKeyToken")), QStringLiteral("6595b64144ccf1df"));
}

void tst_WindowsResources::manifestDeclaresWindowsVersion_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("Windows 7") << QStringLiteral("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}");
    QTest::newRow("Windows 8") << QStringLiteral("{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}");
    QTest::newRow("Windows 8.1") << QStringLiteral("{1f676c76-80e1-4239-95bb-83d0f6d0da78}");
    QTest::newRow("Windows 10") << QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}");
}

void tst_WindowsResources::manifestDeclaresWindowsVersion() {
    QFETCH(QString, id);
    QStringList declared;
    // There is no count to go by, so the loop asks for one element after another until the
    // attributes come back empty.
    for (int i = 0;; ++i) {
        const QXmlStreamAttributes os = ManifestElement(QStringLiteral("supportedOS"), i);
        if (os.isEmpty())
            break;
        declared << os.value(QStringLiteral("Id")).toString();
    }
    // The message lists the ids that were found, so a failure shows what the manifest declares
    // instead.
    QVERIFY2(declared.contains(id), qPrintable(declared.join(' ')));
}

// Microsoft's linker writes a manifest of its own, and a second one in the resources would
// collide with it.
void tst_WindowsResources::manifestLeftToMicrosoftsLinker() {
    // The result stays local, so the other tests keep seeing the resources of the plain build.
    const QList<Resource> forMicrosoft = Compile({QStringLiteral("KELVANE_MANIFEST_FROM_LINKER")});
    QVERIFY(std::none_of(forMicrosoft.cbegin(), forMicrosoft.cend(),
                         [](const Resource& resource) { return resource.type == ManifestType; }));
    // Without this, a build that produced no resources at all would pass the check above.
    QVERIFY(std::any_of(forMicrosoft.cbegin(), forMicrosoft.cend(),
                        [](const Resource& resource) { return resource.type == VersionType; }));
}

// The guiless main creates no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_WindowsResources)
#include "tst_windows_resources.moc"
