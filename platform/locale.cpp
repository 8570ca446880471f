#include "platform/locale.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <clocale>
#include <cstring>
#include <langinfo.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX
namespace {

bool CharacterSetIsUtf8() {
    const char* codeset = ::nl_langinfo(CODESET);
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// Every category besides the character type that LC_ALL would set.
constexpr const char* OtherCategories[] = {
    "LC_COLLATE", "LC_MESSAGES",    "LC_MONETARY",       "LC_NUMERIC",   "LC_TIME", "LC_ADDRESS",
    "LC_NAME",    "LC_MEASUREMENT", "LC_IDENTIFICATION", "LC_TELEPHONE", "LC_PAPER"};

} // namespace
#endif

void UseUtf8CharacterSet() {
#ifdef Q_OS_UNIX
    std::setlocale(LC_ALL, "");
    if (CharacterSetIsUtf8())
        return;
    // LC_ALL overrules LC_CTYPE: its choice goes to each other category instead.
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty()) {
        for (const char* category : OtherCategories)
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_CTYPE", "C.UTF-8");
    std::setlocale(LC_ALL, "");
#endif
}

} // namespace platform
