// Threads that end on Windows. MinGW-w64's emulated thread-local storage frees a thread's
// thread_local objects before their destructors run at the thread's end, so a thread_local with a
// destructor (ours, or Qt's: QRegularExpression keeps one per thread) is destroyed in freed memory
// and may crash the program when the thread ends. The threads of the depositor and of the
// analyzer must therefore touch none. Here many such threads end while another thread scribbles
// over freed memory, so that a destructor running on it crashes the test rather than passing by
// luck. Built only for Windows.

#include "analyze/chainhash.h"
#include "analyze/source.h"
#include "deposit/pgconnection.h"
#include "journal/journalreader.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Allocates and fills blocks of many sizes until told to stop: freed memory does not keep its
// old contents for long.
void scribble(const std::atomic<bool>& stop) {
    std::vector<void*> blocks(64, nullptr);
    std::size_t i = 0;
    while (!stop.load()) {
        void*& block = blocks[i % blocks.size()];
        std::free(block);
        const std::size_t size = 8 + (i * 40503) % 4096;
        block = std::malloc(size);
        if (block)
            std::memset(block, 0xA5, size);
        ++i;
    }
    for (void* block : blocks)
        std::free(block);
}

} // namespace

TEST(ThreadEndWindows, DepositAndAnalyzerThreadsEndCleanly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file longer than the analyzer's first piece, read again piece by piece.
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    esp::test::put(big, QByteArray(esp::analyze::FileSource::kPiece * 2 + 17, 'x'));
    const QByteArray journal =
        "\xEF\xBB\xBF"
        "event,time,run\r\nrun,2026-12-14T10:00:00.000+09:00,0123456789abcdef0123456789abcdef\r\n";

    std::atomic<bool> stop = false;
    std::thread scribbler(scribble, std::cref(stop));
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                // The deposit worker: journals read, and libpq's words on a failed connection.
                esp::journal::readJournalText(journal);
                esp::deposit::PgConnection connection;
                connection.open(QStringLiteral("host=127.0.0.1 port=1 dbname=x user=y"),
                                std::chrono::seconds(5));
                // The analyzer's readers, and its chain hash.
                esp::analyze::FileSource source;
                if (source.open(big))
                    source.read([](QByteArrayView) {});
                unsigned char digest[32];
                if (const esp::journal::Sha256 hash = esp::analyze::chainHash())
                    hash("a", "b", digest);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    stop = true;
    scribbler.join();
}
