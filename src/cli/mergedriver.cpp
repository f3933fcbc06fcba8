// tavrino-cli merge-driver: git's merge of a job log that both sides added sessions to. The
// log as the two sides had it in common, then our new sessions as they stand, then theirs with
// the job's total carried on.

#include "commands.h"
#include "copynotes.h"
#include "joblog/logfile.h"
#include "joblog/sysio.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace tavrino::cli {

namespace {

Result<std::string> readWhole(const std::string& path)
{
    const int fd = joblog::openFile(path, O_RDONLY);
    if (fd < 0)
        return joblog::fileFailure(errno);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return joblog::fileFailure(error);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

Result<Done> writeWhole(const std::string& path, const std::string& bytes)
{
    const int fd = joblog::openFile(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return joblog::fileFailure(errno);
    if (const int error = joblog::writeAll(fd, bytes)) {
        ::close(fd);
        return joblog::fileFailure(error);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        return joblog::fileFailure(errno);
    return Done{};
}

// The session blocks of what one side added after the common text; false when it added
// anything else (a line outside the blocks, a broken block), which only a person can place.
bool blocksAdded(std::string_view added, const LocaleTexts& locale,
                 std::vector<joblog::SessionBlock>& blocks)
{
    bool clean = true;
    joblog::BlockReader reader(
        locale, [&](const joblog::SessionBlock& block) { blocks.push_back(block); },
        [&](const joblog::LogProblem&) { clean = false; });
    // The header's three lines stand before what was added.
    const std::string header = joblog::headerLines("");
    joblog::LineReader lines([&](std::string_view line) { reader.feedLine(line); });
    lines.feed(header);
    lines.feed(added);
    lines.finish();
    reader.finish();
    return clean;
}

// The text of a log as an append leaves it: cut at a code 26 among its last 128 bytes.
std::string_view asAppendedTo(std::string_view text)
{
    const std::size_t from = text.size() > 128 ? text.size() - 128 : 0;
    const std::size_t mark = text.find(joblog::kEndOfText, from);
    return mark == std::string_view::npos ? text : text.substr(0, mark);
}

class MergeDriver : public Command {
public:
    std::string name() const override { return "merge-driver"; }
    std::string summary() const override { return "git's merge of a job log (%O %A %B)"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli merge-driver ANCESTOR OURS THEIRS\n"
               "Merges a job log for git: writes into OURS the ancestor's log followed by the\n"
               "sessions both sides added, ours first as they stand and theirs with the job's\n"
               "total carried on, and exits 0. Where a side changed the log's common history\n"
               "itself (an edited line), it exits 1 and leaves OURS as it was, so that git\n"
               "reports a conflict. Set it up with\n"
               "  git config merge.tavrino.driver \"tavrino-cli merge-driver %O %A %B\"\n"
               "and the line  *.job merge=tavrino  in .gitattributes.\n";
    }
    std::set<std::string> valueOptions() const override { return {}; }
    int execute(const Arguments& arguments, Streams& streams) override;
};

int MergeDriver::execute(const Arguments& arguments, Streams& streams)
{
    if (arguments.positional.size() != 3) {
        complain(streams, "merge-driver: it takes the ancestor's, our and their file (%O %A %B; "
                          "see tavrino-cli merge-driver --help)");
        return kExitUsage;
    }
    const std::string& oursPath = arguments.positional[1];
    std::string texts[3];
    for (int i = 0; i < 3; ++i) {
        auto read = readWhole(arguments.positional[static_cast<std::size_t>(i)]);
        if (!read) {
            complainAt(streams, arguments.positional[static_cast<std::size_t>(i)], 0,
                       read.failure().message);
            return kExitFault;
        }
        texts[i] = std::move(read.value());
    }
    const std::string& ancestor = texts[0];
    const std::string& ours = texts[1];
    const std::string& theirs = texts[2];
    const auto conflict = [&](const std::string& why) {
        complainAt(streams, oursPath, 0,
                   why + "; the merge is left to you (the file is ours as it was)");
        return kExitFault;
    };

    // What the two sides had in common. A log both sides made anew shares its header.
    std::string_view common = ancestor;
    if (ancestor.empty()) {
        const std::size_t headerEnd = ours.find("\r\n", ours.find("\r\n") + 2);
        if (headerEnd != std::string::npos) {
            const std::string_view header = std::string_view(ours).substr(0, headerEnd + 4);
            if (header.ends_with("\r\n\r\n") && std::string_view(theirs).starts_with(header))
                common = header;
        }
    }
    // Both sides' appends cut a Ctrl-Z that ended the common text.
    const auto bothBeginWith = [&](std::string_view text) {
        return std::string_view(ours).starts_with(text) &&
               std::string_view(theirs).starts_with(text);
    };
    if (!bothBeginWith(common) && bothBeginWith(asAppendedTo(common)))
        common = asAppendedTo(common);
    if (!bothBeginWith(common))
        return conflict("the two sides changed the log's common history (a line that both had "
                        "was edited)");

    const LocaleTexts locale = LocaleTexts::fromSystem();
    std::vector<joblog::SessionBlock> ourBlocks;
    std::vector<joblog::SessionBlock> theirBlocks;
    if (!blocksAdded(std::string_view(ours).substr(common.size()), locale, ourBlocks) ||
        !blocksAdded(std::string_view(theirs).substr(common.size()), locale, theirBlocks))
        return conflict("a side added lines that are not whole session blocks");

    const std::string_view kept = asAppendedTo(ours);
    joblog::LastLineScanner scanner;
    scanner.feed(kept);
    scanner.finish();
    const auto prior = joblog::priorTotal(scanner);
    if (!prior)
        return conflict("our log's last line holds no job total: " + prior.failure().message);

    // A session that both sides added (the same copy merged on each) is there once.
    std::map<std::string, std::int64_t> ourSessions;
    for (const joblog::SessionBlock& block : ourBlocks)
        ++ourSessions[joblog::sessionKey(block)];
    std::string merged(kept);
    joblog::JobTotal total = prior.value();
    std::int64_t added = 0;
    for (const joblog::SessionBlock& block : theirBlocks) {
        auto& alsoOurs = ourSessions[joblog::sessionKey(block)];
        if (alsoOurs > 0) {
            --alsoOurs;
            continue;
        }
        total = joblog::addSession(total, block.sessionHours, block.sessionMinutes);
        merged += joblog::sessionBlock({block.startText, block.stopText, block.pausedText,
                                        block.sessionHours, block.sessionMinutes, total});
        ++added;
    }
    if (merged != ours) {
        if (const auto written = writeWhole(oursPath, merged); !written) {
            complainAt(streams, oursPath, 0, written.failure().message);
            return kExitFault;
        }
    }
    streams.out << "tavrino-cli: merged " << ourBlocks.size() << " of our and " << added
                << " of their new sessions; the job's total is " << total.hours << " hours "
                << total.minutes << " minutes\n";
    return kExitOk;
}

} // namespace

std::unique_ptr<Command> makeMergeDriver()
{
    return std::make_unique<MergeDriver>();
}

} // namespace tavrino::cli
