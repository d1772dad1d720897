#include "analyze/analysis.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

namespace esp::analyze {

namespace {

FileAnalysis analyzeOne(const Input& input) {
    FileAnalysis result;
    result.path = input.path;
    result.record = readRecord(input);
    if (result.record.ok) {
        const QString& marks = result.record.marks;
        result.figures = figuresOf(marks.size(), hitsIn(marks));
    }
    return result;
}

} // namespace

int Analysis::analysedCount() const {
    return static_cast<int>(std::count_if(files.begin(), files.end(),
                                          [](const FileAnalysis& f) { return f.record.ok; }));
}

qint64 hitsIn(QStringView marks) {
    return marks.count(QChar(0x25CB)); // "○"
}

Analysis analyzeFiles(const std::vector<Input>& inputs, int threads) {
    std::vector<FileAnalysis> results(inputs.size());
    const int wanted = threads > 0 ? threads : std::max(1, QThread::idealThreadCount());
    const int workers = static_cast<int>(std::min<std::size_t>(wanted, inputs.size()));

    // Each worker takes the next file not yet taken, so a slow file holds up only its own thread.
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i = next++; i < inputs.size(); i = next++)
            results[i] = analyzeOne(inputs[i]);
    };
    if (workers <= 1) {
        work();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (int i = 0; i < workers; ++i)
            pool.emplace_back(work);
    }

    Analysis analysis;
    for (FileAnalysis& file : results) {
        if (file.record.recognised)
            analysis.files.push_back(std::move(file));
    }
    analysis.pooled = poolFiles(analysis.files);
    return analysis;
}

std::optional<Pooled> poolFiles(const std::vector<FileAnalysis>& files) {
    std::vector<Score> scores;
    qint64 trials = 0, hits = 0;
    for (const FileAnalysis& file : files) {
        if (!file.record.ok)
            continue;
        scores.push_back({file.figures.trials, file.figures.hits});
        trials += file.figures.trials;
        hits += file.figures.hits;
    }
    if (scores.empty())
        return std::nullopt;
    return Pooled{figuresOf(trials, hits), stoufferOf(scores)};
}

} // namespace esp::analyze
