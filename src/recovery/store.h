#pragma once

// Where the records of running sessions live: one folder of the user's state, owned by the user
// and readable by the user alone, with one record for each running copy of the program. A record
// that is not the user's own, or that others may write to, is never believed.
//
// Each copy has a name of its own, NAME, and from its first record on holds an exclusive lock on
// NAME.lock for the rest of its life. Its record is NAME.record, replaced whole through
// NAME.record.new. The lock file is a companion of the record rather than the record itself,
// because every writing renames a new file over the record and a lock on the old one would go with
// it. A record whose lock can be taken (or whose lock file is gone) belongs to no running copy:
// that copy ended without the user's choice, and the record is there to be restored.

#include "record.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrino::recovery {

// $XDG_STATE_HOME/tavrino when that is an absolute path, otherwise $HOME/.local/state/tavrino;
// empty when neither can be told.
std::string defaultFolder();

// A record of no running copy, with its lock held until this object goes or hands it on.
class Claim {
public:
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim(Claim&&) noexcept;
    Claim& operator=(Claim&&) noexcept;
    ~Claim(); // lets go of the lock; the record stays for a later start

    const std::string& name() const { return name_; } // the record's file name
    const Record& record() const { return record_; }

    // Forgets the record for good (its session is in the log, or the user gave it up).
    Result<Done> drop();

private:
    friend class Store;
    Claim(int folderFd, int lockFd, std::string name, Record record);
    void release();
    int folderFd_ = -1;
    int lockFd_ = -1;
    std::string name_;
    Record record_;
};

enum class AsideReason {
    Truncated,
    Garbled,
    NewerLayout,
    NotAFile,    // the record itself is a folder, a link or another entry that is no plain file
    LogNotAFile, // the log it names is a folder, a FIFO or a device
};

// A record that could not be used, renamed aside so that no later start trips on it again.
struct SetAside {
    std::string name;    // what it was called
    std::string newName; // what it is called now
    AsideReason why = AsideReason::Garbled;
    std::optional<Span> worked; // the time worked it held, where that could be read
};

// What a start finds: the record of no running copy that was last seen alive, if any, and the
// unreadable records it put aside on the way. Records of running copies are never touched.
struct Found {
    std::optional<Claim> lastSeen;
    std::vector<SetAside> setAside;
    std::optional<Failure> failure; // the folder could not be read
};

// True when the log at the record's path already holds the block of the stop that the record
// says was under way, whole: its session is recorded, and the record is to be dropped.
bool blockAlreadyInLog(const Record& record);

class Store {
public:
    // Touches nothing yet: the folder is read by find() when it is there, and made (mode 0700,
    // never the home folder itself) with this copy's lock in it by the first write, when a session
    // first needs its record. A folder that is not the user's own is not used; one of the user's
    // that others may write to is closed to them. A failure to open it is kept and returned by
    // every write, so that a program without a state folder still runs.
    explicit Store(std::string folder);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store(); // lets go of the lock and removes it, unless a record is left behind

    const std::string& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    std::string recordPath() const;
    bool hasRecord() const { return hasRecord_; }
    // True once the folder could not be opened for writing: no record can be kept in this run.
    bool cannotKeep() const { return openFailure_.has_value(); }

    // Replaces this copy's record, durably: written to a new file, flushed, renamed over the
    // record, the folder flushed.
    Result<Done> write(const Record& record);
    // The same on a thread of the store's own, so that the waits for the disk fall on it rather
    // than on the caller; settle() waits for it to finish and gives its outcome. Every other
    // operation settles first, so the writings happen in the order they were asked for.
    void writeLater(const Record& record);
    Result<Done> settle();
    // Removes this copy's record durably, and a record that could not be adopted; nothing to do
    // when there is none.
    Result<Done> remove();

    // Looks for records of no running copy (never this copy's own).
    Found find();
    // Makes a claimed record this copy's own: renamed over this copy's record, so that at every
    // moment exactly one record of the session exists. Where that fails, the store holds the
    // claim, and drops it at its first record written or at remove().
    Result<Done> adopt(Claim& claim);
    // Renames a claimed record aside, for one that cannot be used as it stands.
    Result<SetAside> setAside(Claim& claim, AsideReason why);

private:
    struct Background;
    Result<Done> writeText(const std::string& text);
    std::optional<Failure> openFolder(bool create);
    std::optional<Failure> openForWriting();
    Result<Done> dropSuperseded();

    std::string folder_;
    std::string name_;
    int folderFd_ = -1;
    int lockFd_ = -1;
    std::optional<Failure> openFailure_;
    bool hasRecord_ = false;
    std::unique_ptr<Background> background_;
    std::optional<Claim> superseded_; // a claimed record that adopt() could not make its own
};

} // namespace tavrino::recovery
