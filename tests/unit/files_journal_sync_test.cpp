// The recovery journal's syncs on their own thread: a sync that fails loses
// no row, and a journal closed or removed is not synced behind its back.
#include "files/recovery_journal.h"
#include "files_test_support.h"
#include "record/log_table.h"
#include "record/save_mark.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kq::files {
namespace {

using record::LogTable;
using record::SaveMark;
using test::TempDir;

constexpr const char* kHeader = "No\tTime\tValue\tUnit\r\n";

// The disk under the journal. A data sync can be held until the test lets it
// go, and one can fail: then what was written since the file's last good sync
// is lost, and the file holds zeros there, as after a power cut. Each call is
// noted: 'd' a data sync, 'f' a folder, 'X' a descriptor that was closed.
class ScriptedDisk {
public:
    SyncThread::SyncCall call() {
        return [this](int fd, bool everything) { return sync(fd, everything); };
    }
    void failDataSync(int n) { m_fail = n; }
    void holdDataSync(int n) { m_hold = n; }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    void waitForCalls(std::size_t n) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_calls.size() >= n; });
    }
    // Until the held sync has begun.
    void waitForHold() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    std::string calls() {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    int sync(int fd, bool everything) {
        std::unique_lock lock(m_mutex);
        struct stat st {};
        if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) {
            m_calls += 'X';
            m_changed.notify_all();
            return EBADF;
        }
        if (everything) {
            m_calls += 'f';
            m_changed.notify_all();
            return 0;
        }
        const int n = ++m_dataSyncs;
        if (n == m_hold) {
            m_holding = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
            (void)::fstat(fd, &st); // written meanwhile
        }
        int err = 0;
        auto& synced = m_synced[st.st_ino];
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (n == m_fail) {
            if (size > synced) {
                const std::string zeros(size - synced, '\0');
                EXPECT_EQ(::pwrite(fd, zeros.data(), zeros.size(), static_cast<off_t>(synced)),
                          static_cast<ssize_t>(zeros.size()));
            }
            err = EIO;
        } else {
            synced = size;
        }
        m_calls += 'd';
        m_changed.notify_all();
        return err;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_calls;
    std::map<ino_t, std::uint64_t> m_synced; // bytes on disk, by file
    int m_dataSyncs = 0;
    int m_fail = 0;
    int m_hold = 0;
    bool m_holding = false;
    bool m_released = false;
};

void addRows(LogTable& table, int first, int last) {
    for (int no = first; no <= last; ++no)
        table.append(no, "12:00:0" + std::to_string(no % 10), std::to_string(no), "Lux");
}

std::string rowsText(int first, int last) {
    std::string text = kHeader;
    for (int no = first; no <= last; ++no)
        text += std::to_string(no) + "\t12:00:0" + std::to_string(no % 10) + "\t" +
                std::to_string(no) + "\tLux\r\n";
    return text;
}

struct FailCase {
    const char* name;
    // Rows 5-6 are written while the failing sync of rows 3-4 is still under
    // way; its failure is known only afterwards.
    bool laterBatchFirst;
    std::string calls; // one data sync per batch written, never folded
};

class JournalSyncFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(JournalSyncFails, RowsFromTheLastGoodSyncOnAreWrittenAgain) {
    const FailCase& c = GetParam();
    TempDir dir;
    ScriptedDisk disk;
    // Data sync 1 is the new file's, 2 the one of rows 3-4.
    disk.failDataSync(2);
    if (c.laterBatchFirst)
        disk.holdDataSync(2);
    RecoveryJournal journal(dir.file("recovery.txt"), RecoveryJournal::Use::Journal, disk.call());
    LogTable table;
    const SaveMark mark;
    addRows(table, 1, 2);
    ASSERT_TRUE(journal.sync(table, mark)) << journal.error();
    ASSERT_TRUE(journal.settle()) << journal.error();
    addRows(table, 3, 4);
    ASSERT_TRUE(journal.sync(table, mark)) << journal.error();
    int last = 4;
    if (c.laterBatchFirst) {
        disk.waitForHold();
        addRows(table, 5, 6);
        ASSERT_TRUE(journal.sync(table, mark)) << journal.error();
        last = 6;
        disk.release();
        disk.waitForCalls(c.calls.size() - 1);
    } else {
        disk.waitForCalls(c.calls.size() - 1);
    }
    addRows(table, last + 1, last + 1);
    // The failure is told once; the rows go again with the second after.
    EXPECT_FALSE(journal.sync(table, mark));
    EXPECT_NE(journal.error().find("Input/output error"), std::string::npos) << journal.error();
    EXPECT_TRUE(journal.sync(table, mark)) << journal.error();
    EXPECT_TRUE(journal.settle()) << journal.error();
    EXPECT_EQ(test::readFile(dir.file("recovery.txt")), rowsText(1, last + 1));
    EXPECT_EQ(disk.calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Disk, JournalSyncFails,
                         ::testing::Values(FailCase{"NothingElseWaiting", false, "dfdd"},
                                           FailCase{"LaterBatchWrittenMeanwhile", true, "dfddd"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JournalSync, FailureAtTheEndIsWrittenAgainBeforeTheJournalGoes) {
    TempDir dir;
    ScriptedDisk disk;
    disk.failDataSync(2);
    LogTable table;
    const SaveMark mark;
    {
        RecoveryJournal journal(dir.file("recovery.txt"), RecoveryJournal::Use::Journal,
                                disk.call());
        addRows(table, 1, 3);
        ASSERT_TRUE(journal.sync(table, mark));
        addRows(table, 4, 5);
        ASSERT_TRUE(journal.sync(table, mark));
        EXPECT_TRUE(journal.finish(table, mark)) << journal.error();
    }
    EXPECT_EQ(test::readFile(dir.file("recovery.txt")), rowsText(1, 5));
    EXPECT_EQ(disk.calls(), "dfdd");
}

struct EndCase {
    const char* name;
    bool discard; // the user saved the log: the journal is removed
    std::string calls;
};

class JournalSyncEnd : public ::testing::TestWithParam<EndCase> {};

// Rows 3-4 are being synced and rows 5-6 wait for their sync when the journal
// is closed or removed.
TEST_P(JournalSyncEnd, SyncUnderWayIsWaitedForAndNoneComesAfter) {
    const EndCase& c = GetParam();
    TempDir dir;
    ScriptedDisk disk;
    disk.holdDataSync(2);
    LogTable table;
    const SaveMark mark;
    std::optional<RecoveryJournal> journal;
    journal.emplace(dir.file("recovery.txt"), RecoveryJournal::Use::Journal, disk.call());
    addRows(table, 1, 2);
    ASSERT_TRUE(journal->sync(table, mark));
    addRows(table, 3, 4);
    ASSERT_TRUE(journal->sync(table, mark));
    disk.waitForHold();
    addRows(table, 5, 6);
    ASSERT_TRUE(journal->sync(table, mark));
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        disk.release();
    });
    if (c.discard)
        journal->discard();
    else
        journal.reset();
    // Returned only once the thread was done with the file.
    EXPECT_EQ(disk.calls(), c.calls);
    letGo.join();
    journal.reset();
    EXPECT_EQ(disk.calls(), c.calls);
    if (c.discard)
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    else
        EXPECT_EQ(test::readFile(dir.file("recovery.txt")), rowsText(1, 6));
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalSyncEnd,
                         ::testing::Values(EndCase{"Closed", false, "dfdd"},
                                           EndCase{"Discarded", true, "dfd"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kq::files
