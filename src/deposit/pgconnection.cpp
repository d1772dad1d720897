/*
 * Runs libpq connections without blocking, each wait bounded by a deadline and by an optional stop
 * flag. open starts the connection and polls its socket; query, script and pipeline send
 * statements, push them out through flush and read every result through awaitResult and
 * takeResults or the pipeline's own loop. Each failure becomes a Failure holding a Problem, taken
 * from the SQLSTATE of a result or parsed out of libpq's verbose connection message, with the
 * known password masked by clean. A lost connection or a timeout goes through lostOrTimedOut,
 * which closes the connection, so m_conn is null afterwards and later calls report Unreachable
 * until open succeeds again.
 */
#include "deposit/pgconnection.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace esp::deposit {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait on the socket lasts at most before `stop` is looked at again.
constexpr std::chrono::milliseconds kStopCheck(50);

// Installed as the notice processor in open, so server notices are thrown away instead of being
// printed by libpq.
void dropNotice(void* /*unused*/, const char* /*message*/) {}

// libpq's words on a connection failure, one line, without the source location that verbose
// messages carry.
QString oneLine(const QString& message) {
    // Example: "FATAL:  no such role\nLOCATION:  some.c:10\n" becomes "FATAL:  no such role";
    // several kept lines are joined with " / ".
    QStringList lines;
    for (const QString& line : message.split(u'\n', Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QStringLiteral("LOCATION:")))
            lines << trimmed;
    }
    return lines.join(QStringLiteral(" / "));
}

// With verbose errors libpq writes the server's SQLSTATE after the severity:
// "FATAL:  28P01: password authentication failed ...". The code is the same in every language.
// Severity words such as "FATAL" have the same shape, but every code holds a digit. Plain code
// rather than a regular expression: this runs on the depositor's thread, and Qt's regular
// expressions keep a thread_local that MinGW-w64 destroys in freed memory when the thread ends
// (tests/unit/threadend_windows_test.cpp).
QByteArray sqlStateIn(const QString& message) {
    // A code character is a digit or an upper-case ASCII letter; requiring a digit as well tells a
    // code from a five-letter severity word.
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isCodeChar = [&](QChar c) { return isDigit(c) || (c >= u'A' && c <= u'Z'); };
    for (qsizetype colon = message.indexOf(u':'); colon >= 0;
         colon = message.indexOf(u':', colon + 1)) {
        // Trace of "FATAL:  28P01: password ...": the colon at 5 is skipped past two spaces to
        // start 8, the five characters are "28P01", message[13] is ':' and message[14] a space, so
        // "28P01" is returned.
        qsizetype start = colon + 1;
        while (start < message.size() && message[start].isSpace())
            ++start;
        // At least one space, five characters, a colon and a space.
        if (start == colon + 1 || start + 6 >= message.size())
            continue;
        const QStringView code = QStringView(message).sliced(start, 5);
        if (std::all_of(code.begin(), code.end(), isCodeChar) &&
            std::any_of(code.begin(), code.end(), isDigit) && message[start + 5] == u':' &&
            message[start + 6].isSpace())
            return code.toLatin1();
    }
    // Empty when no colon is followed by a code; connectionFailure then falls back to its given
    // Problem.
    return {};
}

} // namespace

// connecting tells apart a refusal while connecting (NotAllowed) from a refused statement on an
// open connection (NoInsertRight) for the same 42501 code.
Problem problemForSqlState(const QByteArray& sqlstate, bool connecting) {
    if (sqlstate == "28P01")
        return Problem::WrongPassword;
    if (sqlstate == "28000")
        return Problem::NotAllowed;
    if (sqlstate == "3D000")
        return Problem::NoDatabase;
    if (sqlstate == "42501")
        return connecting ? Problem::NotAllowed : Problem::NoInsertRight;
    if (sqlstate == "42P01" || sqlstate == "3F000")
        return Problem::MissingSchema;
    if (sqlstate == "ES001" || sqlstate == "ES002" || sqlstate == "ES003")
        return Problem::RowRefused;
    // Connection exceptions, a server shutting down or starting, too many connections.
    if (sqlstate.startsWith("08") || sqlstate.startsWith("57P") || sqlstate == "53300")
        return Problem::Unreachable;
    // Also what an empty sqlstate gives.
    return Problem::Other;
}

bool PgConnection::Row::isNull(int column) const {
    return PQgetisnull(m_result, m_row, column) != 0;
}

// Built with the value's length, so binary values holding zero bytes arrive whole.
QByteArray PgConnection::Row::bytes(int column) const {
    return QByteArray(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

PgConnection::~PgConnection() {
    close();
}

// May be called again: m_conn is nulled, so a second call does nothing.
void PgConnection::close() {
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

QString PgConnection::clean(QString text) const {
    // An empty password is skipped, as there is nothing to hide.
    if (!m_password.isEmpty())
        text.replace(m_password, QStringLiteral("********"));
    return text;
}

QString PgConnection::user() const {
    // Empty when there is no connection.
    return m_conn ? QString::fromUtf8(PQuser(m_conn)) : QString();
}

// Returns true once the socket is ready, false on a stop request, a passed deadline, no socket or
// a poll error. Waits are cut into slices of at most kStopCheck; with 120 ms left they run 50, 50
// and 20 ms.
bool PgConnection::waitSocket(bool forRead, bool forWrite, Deadline deadline) {
    const auto socket = PQsocket(m_conn);
    if (socket < 0)
        return false;
    for (;;) {
        if (m_stop && m_stop->load())
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto slice =
            std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now), kStopCheck);
        const short events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
#ifdef _WIN32
        // WSAPoll is never interrupted; it reports its errors through WSAGetLastError, not errno.
        WSAPOLLFD entry{static_cast<SOCKET>(socket), events, 0};
        const int ready = WSAPoll(&entry, 1, static_cast<INT>(slice.count()));
        if (ready < 0)
            return false;
#else
        pollfd entry{socket, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(slice.count()));
        // A signal only interrupts the wait; the loop polls again with the time left.
        if (ready < 0 && errno != EINTR)
            return false;
#endif
        if (ready > 0)
            return true;
    }
}

// A passed deadline or a stop request is reported as NoAnswer; otherwise libpq's own error is
// classified with Unreachable as fallback. Either way the connection is closed and the failure
// marked lost.
PgConnection::Failure PgConnection::lostOrTimedOut(Deadline deadline) {
    Failure failure;
    if (Clock::now() >= deadline || (m_stop && m_stop->load())) {
        failure.problem = Problem::NoAnswer;
        failure.lost = true;
    } else {
        failure = connectionFailure(Problem::Unreachable);
    }
    close();
    return failure;
}

PgConnection::Failure PgConnection::connectionFailure(Problem fallback) {
    Failure failure;
    failure.lost = true;
    // Cleaned before parsing so neither the detail nor anything drawn from it shows the password.
    const QString message = clean(QString::fromUtf8(PQerrorMessage(m_conn)));
    failure.detail = oneLine(message);
    failure.sqlstate = sqlStateIn(message);
    // A server asking for a password outranks any SQLSTATE, which outranks the fallback.
    if (PQconnectionNeedsPassword(m_conn))
        failure.problem = Problem::NoPassword;
    else if (!failure.sqlstate.isEmpty())
        failure.problem = problemForSqlState(failure.sqlstate, true);
    else
        failure.problem = fallback;
    return failure;
}

PgConnection::Failure PgConnection::resultFailure(const PGresult* result) {
    Failure failure;
    failure.sqlstate = QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    // The primary message alone is preferred; the full error message is used only when there is
    // none.
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    failure.detail =
        clean(oneLine(QString::fromUtf8(primary ? primary : PQresultErrorMessage(result))));
    failure.lost = PQstatus(m_conn) == CONNECTION_BAD;
    // A result with no SQLSTATE on a broken connection is taken as an unreachable server;
    // everything else is mapped with connecting false.
    failure.problem = failure.sqlstate.isEmpty() && failure.lost
                          ? Problem::Unreachable
                          : problemForSqlState(failure.sqlstate, false);
    if (failure.lost)
        close();
    return failure;
}

// Parses a connection string or URI without connecting: nullopt when libpq cannot read it. Only
// settings with non-empty values are kept, so an absent password reads back as an empty string.
std::optional<QMap<QByteArray, QString>> addressSettings(const QString& server) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(server.toUtf8().constData(), &error);
    // libpq's error text is freed unread, since it may repeat parts of the string.
    if (error)
        PQfreemem(error);
    if (!options)
        return std::nullopt;
    QMap<QByteArray, QString> settings;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val && *option->val)
            settings.insert(option->keyword, QString::fromUtf8(option->val));
    }
    PQconninfoFree(options);
    return settings;
}

std::optional<PgConnection::Failure> PgConnection::open(const QString& server,
                                                        Milliseconds timeout) {
    close();
    const Deadline deadline = Clock::now() + timeout;
    const QByteArray info = server.toUtf8();
    // Read first on its own: libpq's words about a string it cannot read may repeat parts of
    // it, a password among them, so such a string gets only our own message.
    const std::optional<QMap<QByteArray, QString>> settings = addressSettings(server);
    if (!settings)
        return Failure{Problem::BadAddress, {}, {}, true};
    // From here on clean masks this password in every message.
    m_password = settings->value("password");

    // The string's own settings come first; these two only fill in.
    const char* const keywords[] = {"dbname", "client_encoding", "fallback_application_name",
                                    nullptr};
    const char* const values[] = {info.constData(), "UTF8", "esptest", nullptr};
    // The last argument 1 lets the dbname value be read as a whole connection string or URI.
    m_conn = PQconnectStartParams(keywords, values, 1);
    if (!m_conn)
        return Failure{Problem::Other, QStringLiteral("out of memory"), {}, true};
    PQsetErrorVerbosity(m_conn, PQERRORS_VERBOSE);
    PQsetNoticeProcessor(m_conn, dropNotice, nullptr);

    // libpq's asynchronous connect starts as if the last poll had asked to write.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (PQstatus(m_conn) != CONNECTION_BAD && state != PGRES_POLLING_FAILED) {
        if (state == PGRES_POLLING_OK) {
            // libpq may have taken the password from a password file or the environment; recording
            // what it used lets clean mask that too.
            if (const char* used = PQpass(m_conn); used && *used)
                m_password = QString::fromUtf8(used);
            // Non-blocking from here on, so sending never waits past a deadline; flush pushes out
            // what is left.
            PQsetnonblocking(m_conn, 1);
            return std::nullopt;
        }
        // Each poll state says whether libpq next needs to read or to write.
        if (!waitSocket(state == PGRES_POLLING_READING, state == PGRES_POLLING_WRITING, deadline))
            return lostOrTimedOut(deadline);
        state = PQconnectPoll(m_conn);
    }
    // Recorded on failure too, so the failure text below is masked with the password actually
    // tried.
    if (const char* used = PQpass(m_conn); used && *used)
        m_password = QString::fromUtf8(used);
    Failure failure = connectionFailure(Problem::Unreachable);
    close();
    return failure;
}

std::optional<PgConnection::Failure> PgConnection::flush(Deadline deadline) {
    for (;;) {
        // PQflush gives 0 when everything is sent, 1 while data remains and -1 on error.
        const int left = PQflush(m_conn);
        if (left == 0)
            return std::nullopt;
        // Waiting for readable as well lets incoming data be consumed, so the server is not
        // blocked writing to us while we write to it.
        if (left < 0 || !waitSocket(true, true, deadline))
            return lostOrTimedOut(deadline);
        if (!PQconsumeInput(m_conn))
            return lostOrTimedOut(deadline);
    }
}

// Returns once PQisBusy is false, so the next PQgetResult does not block.
std::optional<PgConnection::Failure> PgConnection::awaitResult(Deadline deadline) {
    while (PQisBusy(m_conn)) {
        if (!waitSocket(true, false, deadline) || !PQconsumeInput(m_conn))
            return lostOrTimedOut(deadline);
    }
    return std::nullopt;
}

namespace {

// The parameter arrays libpq takes, for one statement.
struct ParamArrays {
    // A param without a value is sent as SQL NULL. The pointers borrow the statement's own bytes,
    // so the statement must outlive the call that uses these arrays.
    explicit ParamArrays(const PgConnection::Statement& statement) {
        for (const PgConnection::Param& param : statement.params) {
            values.push_back(param.value ? param.value->constData() : nullptr);
            lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
            formats.push_back(param.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

} // namespace

// All statements go out in one pipeline ended by one sync. affected gets each statement's row
// count, 0 for a statement that failed or was skipped. Only the first failure is returned, with
// its statement index.
std::optional<PgConnection::Failure>
PgConnection::pipeline(const std::vector<Statement>& statements, Milliseconds timeout,
                       std::vector<qint64>* affected) {
    if (!m_conn)
        return Failure{Problem::Unreachable, {}, {}, true};
    if (affected)
        affected->assign(statements.size(), 0);
    if (!PQenterPipelineMode(m_conn))
        return lostOrTimedOut(Clock::now() + timeout);
    for (const Statement& statement : statements) {
        const ParamArrays params(statement);
        if (!PQsendQueryParams(m_conn, statement.sql.constData(), params.count(), nullptr,
                               params.values.data(), params.lengths.data(), params.formats.data(),
                               0))
            return lostOrTimedOut(Clock::now() + timeout);
    }
    if (!PQpipelineSync(m_conn))
        return lostOrTimedOut(Clock::now() + timeout);
    if (auto failure = flush(Clock::now() + timeout))
        return failure;

    std::optional<Failure> first;
    std::size_t index = 0; // the statement whose results come next
    for (;;) {
        if (auto failure = awaitResult(Clock::now() + timeout))
            return failure;
        if (PQstatus(m_conn) == CONNECTION_BAD)
            return lostOrTimedOut(Clock::now() + timeout);
        PGresult* result = PQgetResult(m_conn);
        // A null result closes one statement's results. Example with three statements, the second
        // failing: ok, null (index 1), error (kept with statement 1), null (index 2), aborted,
        // null (index 3), sync; affected ends as {n, 0, 0}.
        if (!result) {
            ++index;
            continue;
        }
        const ExecStatusType status = PQresultStatus(result);
        // Reading up to the sync result leaves the connection ready for the next call even after a
        // failure.
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (status == PGRES_FATAL_ERROR && !first) {
            first = resultFailure(result);
            first->statement = index;
            if (first->lost) {
                PQclear(result);
                return first;
            }
        } else if ((status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) && affected &&
                   index < affected->size()) {
            (*affected)[index] = std::atoll(PQcmdTuples(result));
        }
        PQclear(result);
    }
    PQexitPipelineMode(m_conn);
    return first;
}

// Results are asked for in binary format (the final 1), and single-row mode hands each row to row
// as it arrives rather than after the whole set.
std::optional<PgConnection::Failure>
PgConnection::query(const Statement& statement, Milliseconds timeout,
                    const std::function<void(const Row&)>& row) {
    if (!m_conn)
        return Failure{Problem::Unreachable, {}, {}, true};
    const ParamArrays params(statement);
    if (!PQsendQueryParams(m_conn, statement.sql.constData(), params.count(), nullptr,
                           params.values.data(), params.lengths.data(), params.formats.data(), 1))
        return lostOrTimedOut(Clock::now() + timeout);
    PQsetSingleRowMode(m_conn);
    return takeResults(timeout, [&](PGresult* result) {
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
            row(Row(result));
            return true;
        case PGRES_TUPLES_OK:
            // Covers both the empty final result of single-row mode and a result holding every row
            // at once.
            for (int i = 0; i < PQntuples(result); ++i)
                row(Row(result, i));
            return true;
        default:
            // A command returning no rows succeeds; any other status is a failure taken up by
            // takeResults.
            return PQresultStatus(result) == PGRES_COMMAND_OK;
        }
    });
}

// The simple query protocol used here allows several statements in one string, such as a whole
// schema; each of their results must be a success.
std::optional<PgConnection::Failure> PgConnection::script(const QByteArray& sql,
                                                          Milliseconds timeout) {
    if (!m_conn)
        return Failure{Problem::Unreachable, {}, {}, true};
    if (!PQsendQuery(m_conn, sql.constData()))
        return lostOrTimedOut(Clock::now() + timeout);
    return takeResults(timeout, [](PGresult* result) {
        const ExecStatusType status = PQresultStatus(result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    });
}

// Reads every result of what was sent, handing each to take (which says whether it succeeded).
// The first failure is kept and the rest are still read, so the connection is ready again; a
// connection lost ends it at once.
std::optional<PgConnection::Failure>
PgConnection::takeResults(Milliseconds timeout, const std::function<bool(PGresult*)>& take) {
    if (auto failure = flush(Clock::now() + timeout))
        return failure;
    std::optional<Failure> first;
    for (;;) {
        if (auto failure = awaitResult(Clock::now() + timeout))
            return failure;
        PGresult* result = PQgetResult(m_conn);
        // No more results: everything sent has been answered.
        if (!result)
            break;
        // Later failures are dropped, but their results are still read and cleared.
        if (!take(result) && !first) {
            first = resultFailure(result);
            if (first->lost) {
                PQclear(result);
                return first;
            }
        }
        PQclear(result);
    }
    return first;
}

} // namespace esp::deposit
