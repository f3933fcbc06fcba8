/*
 * Builds, once per run, a table from full month names to month numbers over the locales installed
 * on the system. Locale names are gathered from the archive file and from the locale folder; each
 * locale is then loaded for its time category alone and asked for its twelve names. The program's
 * own locale is not touched.
 */
#include "monthnames.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tavrino::joblog {

namespace {

constexpr const char* kLocaleFolder = "/usr/lib/locale";
constexpr const char* kLocaleArchive = "/usr/lib/locale/locale-archive";
constexpr std::uint32_t kArchiveMagic = 0xde020109;

std::uint32_t wordAt(const unsigned char* bytes, std::size_t at)
{
    // Copied rather than read through a cast pointer, since the offset may not be aligned for a
    // 32-bit word.
    std::uint32_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    return word;
}

// The names in the locale archive: its header holds where its table of names stands, each
// entry a hash, the offset of the name (0 for an empty entry) and the offset of its record.
void addArchiveNames(std::vector<std::string>& names)
{
    const int fd = ::open(kLocaleArchive, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    void* mapped = MAP_FAILED;
    // The smallest accepted size covers the header words read below, the last of which ends at
    // byte 20.
    if (::fstat(fd, &info) == 0 && info.st_size >= 56)
        mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE,
                        fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return;
    const auto* bytes = static_cast<const unsigned char*>(mapped);
    const auto size = static_cast<std::size_t>(info.st_size);
    if (wordAt(bytes, 0) == kArchiveMagic) {
        const std::size_t table = wordAt(bytes, 8);
        const std::size_t entries = wordAt(bytes, 16);
        // Entries are 12 bytes each: entry 2 starts at table + 24, has its name offset at table +
        // 28, and is read only if table + 36 is within the file. A table that claims more entries
        // than fit is cut off there.
        for (std::size_t i = 0; i < entries && table + 12 * (i + 1) <= size; ++i) {
            const std::size_t name = wordAt(bytes, table + 12 * i + 4);
            if (name == 0 || name >= size)
                continue;
            // The search stops at the end of the mapping, so a name without a closing zero byte is
            // left out instead of being read past the file.
            const void* end = std::memchr(bytes + name, '\0', size - name);
            if (end != nullptr)
                names.emplace_back(reinterpret_cast<const char*>(bytes + name),
                                   static_cast<const unsigned char*>(end) - (bytes + name));
        }
    }
    ::munmap(mapped, size);
}

// Locales compiled into folders of their own, each with its LC_TIME.
void addFolderNames(std::vector<std::string>& names)
{
    DIR* folder = ::opendir(kLocaleFolder);
    if (folder == nullptr)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string time = std::string(kLocaleFolder) + '/' + name + "/LC_TIME";
        // This also drops plain files in the folder, such as the archive itself, because no path
        // leads on below a file.
        if (::access(time.c_str(), R_OK) == 0)
            names.push_back(name);
    }
    ::closedir(folder);
}

std::unordered_map<std::string, int> monthsOfAllLocales()
{
    static constexpr nl_item kMonths[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                            MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    std::vector<std::string> names;
    addArchiveNames(names);
    addFolderNames(names);
    std::unordered_map<std::string, int> months;
    for (const std::string& name : names) {
        // A name that was listed but cannot be loaded is passed over.
        const locale_t locale = ::newlocale(LC_TIME_MASK, name.c_str(), nullptr);
        if (locale == nullptr)
            continue;
        for (int month = 1; month <= 12; ++month) {
            const char* text = ::nl_langinfo_l(kMonths[month - 1], locale);
            if (text == nullptr || *text == '\0')
                continue;
            // The map copies the text into its own key, which matters because the locale that owns
            // the text is freed below. A name met again with the same month changes nothing. One
            // met as 10 and then as 11 becomes kAmbiguousMonth and stays so, as -1 differs from
            // every later month too.
            const auto [found, fresh] = months.try_emplace(text, month);
            if (!fresh && found->second != month)
                found->second = kAmbiguousMonth;
        }
        ::freelocale(locale);
    }
    return months;
}

} // namespace

int monthOfAnyLocale(std::string_view name)
{
    // Built on the first call, which bears the whole cost; locales installed later are not seen
    // until the program starts again.
    static const std::unordered_map<std::string, int> months = monthsOfAllLocales();
    const auto found = months.find(std::string(name));
    return found == months.end() ? 0 : found->second;
}

} // namespace tavrino::joblog
