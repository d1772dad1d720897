#pragma once

// A server that takes every connection on the loopback address and never answers: it reads
// what comes and keeps the connection open until it is destroyed.

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace esp::test {

class SilentServer {
public:
    SilentServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~SilentServer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int client : m_clients)
            ::close(client);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return m_port; }
    // A libpq address of a station on this server.
    QString address() const {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=esptest user=station").arg(m_port);
    }
    // Connections taken so far, and bytes received on them (a client's first words).
    int accepted() const { return m_accepted; }
    long received() const { return m_received; }
    // Connections the other side has not closed.
    int open() const { return m_open; }

private:
    void serve() {
        while (!m_stop) {
            std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
            {
                const std::lock_guard lock(m_mutex);
                for (const int client : m_clients)
                    watched.push_back({client, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client >= 0) {
                    const std::lock_guard lock(m_mutex);
                    m_clients.push_back(client);
                    ++m_accepted;
                    ++m_open;
                }
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(watched[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    m_received += n;
                    continue;
                }
                const std::lock_guard lock(m_mutex);
                std::erase(m_clients, watched[i].fd);
                ::close(watched[i].fd);
                --m_open;
            }
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic_bool m_stop = false;
    std::atomic_int m_accepted = 0;
    std::atomic_int m_open = 0;
    std::atomic_long m_received = 0;
    std::mutex m_mutex;
    std::vector<int> m_clients;
};

} // namespace esp::test
