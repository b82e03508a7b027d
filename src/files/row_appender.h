#pragma once

#include "files/sync_thread.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kq::record {
class LogTable;
}

namespace kq::files {

// A text log on disk that only ever grows by whole rows at its end, each
// batch synced before it counts. What is on disk is never truncated below a
// row it reported written: a batch that fails part-way (a full disk, a quota,
// a file size limit, an I/O error) is cut back to the end of the last whole
// row, so that the file always ends at a row boundary and a torn row can never
// load as a reading. The rows of a failed batch are the caller's to offer again.
class RowAppender {
public:
    // The form of the lines: the tab-separated text log, or CSV.
    enum class Form { Text, Csv };
    explicit RowAppender(Form form = Form::Text) : m_form(form) {}
    ~RowAppender();
    RowAppender(const RowAppender&) = delete;
    RowAppender& operator=(const RowAppender&) = delete;

    // Makes `path` with the header line only and keeps it open; fails (EEXIST
    // among others) when the name is taken, so nothing is ever replaced.
    bool createNew(const std::string& path, mode_t mode);
    // Puts a file holding the header and rows [from, to) of the table in
    // place of `path` in one step (written beside it, synced, renamed over
    // it): whatever was there stays whole until the new file is on disk. The
    // new file gets `mode` less the umask.
    bool replace(const std::string& path, mode_t mode, const record::LogTable& table,
                 std::size_t from, std::size_t to);
    // Appends rows [from, to) and puts them on disk.
    bool append(const record::LogTable& table, std::size_t from, std::size_t to);
    // With a sync thread, append() returns once its rows are written and the
    // thread puts them on disk, one sync per append: whoever appends every
    // second does not wait for a busy disk. length() and rows() then count the
    // rows written; a sync that failed takes back its rows and all written
    // after them (takeSyncFailure()). A file made or replaced is on disk
    // before the call returns, as without. The thread is this appender's
    // alone, and outlives it.
    void syncAside(SyncThread* syncs) { m_syncs = syncs; }
    // The system's error number of a sync aside that failed since the last
    // call, or 0. After a failure the appender stands at the end of the last
    // batch known on disk (length(), rows()); the rows after it are the
    // caller's to append again, and the bytes past it are cut off first.
    int takeSyncFailure();
    // Waits for the syncs aside under way; then the same as takeSyncFailure().
    int settle();
    // Syncs asked for are done first.
    void close();
    // Closes without the syncs asked for and not yet begun: for a file that
    // is going away.
    void closeUnsynced();
    // The open file's status; false when none is open.
    bool stat(struct stat& st) const;

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    // Bytes on disk, all of them whole lines.
    std::uint64_t length() const { return m_length; }
    // Rows written since the file was made or replaced.
    std::uint64_t rows() const { return m_rows; }
    // The system's reason for the last failure, e.g. "No space left on device".
    const std::string& error() const { return m_error; }
    int errorNumber() const { return m_errno; }

private:
    bool fail(int err);
    bool cutBack();
    // Puts `fd` on disk before it returns: on the sync thread when there is one.
    int syncNow(int fd, bool everything);
    // Takes in the syncs aside done; on the first failed one, goes back to the
    // end of the batch before it.
    void absorb(const std::vector<SyncThread::Done>& done);

    Form m_form;
    std::string m_path;
    std::string m_error;
    int m_errno = 0;
    int m_fd = -1;
    std::uint64_t m_length = 0;
    std::uint64_t m_rows = 0;
    bool m_tornTail = false; // bytes past m_length may be on disk
    SyncThread* m_syncs = nullptr;
    // An append whose sync aside is not done yet, and where it left the file.
    struct Unsynced {
        std::uint64_t ticket;
        std::uint64_t length;
        std::uint64_t rows;
    };
    std::deque<Unsynced> m_unsynced;
    // Where the last batch known on disk left the file.
    std::uint64_t m_syncedLength = 0;
    std::uint64_t m_syncedRows = 0;
    int m_syncFailure = 0;
};

} // namespace kq::files
