/*
 * A TCP listener on a free loopback port whose background thread takes every connection, reads and
 * discards whatever arrives, and never writes back. The constructor binds, listens and starts the
 * thread only when every step succeeds. The destructor sets the stop flag, joins the thread, and
 * only then closes the clients still held and the listener. The counters are atomics: the serving
 * thread writes them and the test reads them through the accessors. The client list is changed
 * under the mutex.
 */
#pragma once

// A server that takes every connection on the loopback address and never answers: it reads
// what comes and keeps the connection open until it is destroyed.

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace esp::test {

// The few calls that differ between Winsock and POSIX sockets.
#ifdef _WIN32
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
inline bool isSocket(Socket s) {
    return s != INVALID_SOCKET;
}
inline int pollSockets(std::vector<PollEntry>& entries, int milliseconds) {
    return WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), milliseconds);
}
inline long receive(Socket s, char* buffer, int size) {
    return ::recv(s, buffer, size, 0);
}
inline void closeSocket(Socket s) {
    ::closesocket(s);
}
#else
using Socket = int;
using PollEntry = pollfd;
inline bool isSocket(Socket s) {
    return s >= 0;
}
inline int pollSockets(std::vector<PollEntry>& entries, int milliseconds) {
    return ::poll(entries.data(), entries.size(), milliseconds);
}
inline long receive(Socket s, char* buffer, int size) {
    return ::read(s, buffer, static_cast<std::size_t>(size));
}
inline void closeSocket(Socket s) {
    ::close(s);
}
#endif

class SilentServer {
public:
    SilentServer() {
#ifdef _WIN32
        WSADATA data;
        m_winsock = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#endif
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // Port 0 in the address lets the system choose a free port, and getsockname reads back
        // which one. On any failure the port stays 0 and no thread starts, so the destructor's
        // joinable check skips the join.
        if (!isSocket(m_listener) ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~SilentServer() {
        // The serving loop checks the flag once per pass, and its 20 ms poll timeout bounds how
        // long the join waits.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // After the join no other thread touches the list.
        for (const Socket client : m_clients)
            closeSocket(client);
        if (isSocket(m_listener))
            closeSocket(m_listener);
#ifdef _WIN32
        if (m_winsock)
            ::WSACleanup();
#endif
    }

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const {
        return m_port;
    }
    // A libpq address of a station on this server.
    QString address() const {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=esptest user=station").arg(m_port);
    }
    // Connections taken so far, and bytes received on them (a client's first words).
    int accepted() const {
        return m_accepted;
    }
    long received() const {
        return m_received;
    }
    // Connections the other side has not closed.
    int open() const {
        return m_open;
    }

private:
    void serve() {
        while (!m_stop) {
            // The watch list is rebuilt each pass with the listener always at index 0, so a client
            // accepted in one pass is watched from the next.
            std::vector<PollEntry> watched{{m_listener, POLLIN, 0}};
            {
                const std::lock_guard lock(m_mutex);
                for (const Socket client : m_clients)
                    watched.push_back({client, POLLIN, 0});
            }
            // A timeout returns 0 and an error returns a negative value; both just loop and check
            // the stop flag again.
            if (pollSockets(watched, 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const Socket client = ::accept(m_listener, nullptr, nullptr);
                if (isSocket(client)) {
                    const std::lock_guard lock(m_mutex);
                    m_clients.push_back(client);
                    ++m_accepted;
                    ++m_open;
                }
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                // POLLHUP is included so that a peer that hung up gets a read, which returns 0 and
                // leads to the close below.
                if (!(watched[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                const long n = receive(watched[i].fd, buffer, sizeof buffer);
                // For example, a client that sends 10 bytes and then closes: one pass adds 10 to
                // m_received, a later read returns 0, and m_open drops from 1 to 0 while
                // m_accepted stays 1. An error (negative n) closes the client the same way.
                if (n > 0) {
                    m_received += n;
                    continue;
                }
                const std::lock_guard lock(m_mutex);
                std::erase(m_clients, watched[i].fd);
                closeSocket(watched[i].fd);
                --m_open;
            }
        }
    }

#ifdef _WIN32
    bool m_winsock = false;
    Socket m_listener = INVALID_SOCKET;
#else
    Socket m_listener = -1;
#endif
    int m_port = 0;
    std::thread m_thread;
    std::atomic_bool m_stop = false;
    std::atomic_int m_accepted = 0;
    std::atomic_int m_open = 0;
    std::atomic_long m_received = 0;
    std::mutex m_mutex;
    std::vector<Socket> m_clients;
};

} // namespace esp::test
