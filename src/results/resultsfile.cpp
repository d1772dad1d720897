/*
 * Turns results and details values into code-page bytes and writes them to the results file,
 * returning each outcome as a ResultsWrite, whose default value means success. Both public calls
 * follow the same steps: an empty path returns success at once, and the formatted line is encoded
 * before any file is touched, so an encoding failure writes nothing. saveResults then inspects the
 * target and the overwrite choice before replacing the whole file, while appendDetails adds the
 * line at the end. Any failure reported by the file layer is wrapped by refused() into a Refused
 * outcome that carries its problem.
 */
#include "results/resultsfile.h"

#include "platform/codepage.h"
#include "platform/textfile.h"
#include "results/resultsreader.h"

#include <span>

namespace esp::results {

namespace {

ResultsWrite refused(const platform::FileResult& result) {
    ResultsWrite write;
    write.outcome = ResultsWrite::Outcome::Refused;
    write.problem = result.problem;
    return write;
}

// Encodes a line, or says which characters stop it. Nothing is written then.
ResultsWrite encode(const QString& line, std::span<const NamedValue> values, QByteArray& bytes) {
    platform::CodePageText encoded = platform::toCodePage(line);
    ResultsWrite write;
    if (!encoded.missingConverter.isEmpty()) {
        write.outcome = ResultsWrite::Outcome::NoConverter;
        write.converter = encoded.missingConverter;
        return write;
    }
    if (encoded.unmappable.isEmpty()) {
        bytes = std::move(encoded.bytes);
        return write;
    }
    // The whole line failed, so each value is encoded again on its own to name the boxes whose
    // text the code page cannot hold; bytes is left as it was.
    write.outcome = ResultsWrite::Outcome::Unencodable;
    for (const NamedValue& value : values) {
        const QString unmappable = platform::toCodePage(value.text).unmappable;
        if (!unmappable.isEmpty())
            write.unwritable.push_back({value.boxCaption, unmappable});
    }
    return write;
}

} // namespace

ResultsWrite saveResults(const QString& path, const ResultsValues& values, Overwrite overwrite) {
    if (path.isEmpty())
        return {};
    QByteArray bytes;
    if (ResultsWrite encoded = encode(resultsLine(values), namedValues(values), bytes); !encoded)
        return encoded;

    // A pipe, a device or a folder that cannot be written to is refused at once, before anyone
    // is asked to overwrite.
    const platform::SaveTarget target = platform::inspectSaveTarget(path);
    if (!target.check.ok)
        return refused(target.check);
    if (target.exists && overwrite == Overwrite::Ask) {
        ResultsWrite exists;
        exists.outcome = ResultsWrite::Outcome::Exists;
        return exists;
    }
    if (const platform::FileResult written = platform::replaceFile(path, bytes); !written.ok)
        return refused(written);
    return {};
}

ResultsWrite appendDetails(const QString& path, const DetailsValues& values) {
    if (path.isEmpty())
        return {};
    QByteArray bytes;
    if (ResultsWrite encoded = encode(detailsLine(values), namedValues(values), bytes); !encoded)
        return encoded;

    platform::WriteOptions options;
    // The append is given the results file's size limit.
    options.maxAppendedFileBytes = kMaxResultsFileBytes;
    if (const platform::FileResult written = platform::appendToFile(path, bytes, options);
        !written.ok)
        return refused(written);
    return {};
}

} // namespace esp::results
