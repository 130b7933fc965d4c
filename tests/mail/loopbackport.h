/*
 * Reserves a TCP port on the loopback address for tests of a mail server that stays silent or
 * cannot be reached; the constructor does all the work and the destructor frees the socket.
 */
#ifndef LOOPBACKPORT_H
#define LOOPBACKPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback port: listening (the kernel takes every connection, nobody ever
// answers) or, once closed, refusing.
class LoopbackPort
{
public:
    explicit LoopbackPort(bool listening)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        // The address has port 0, so the kernel picks a free one and getsockname tells which. If a
        // step fails, port() stays 0.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (listening)
            ::listen(m_socket, 16);
        else
            close();
    }
    ~LoopbackPort() { close(); }
    int port() const { return m_port; }

private:
    void close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        // Keeps the destructor from closing the same descriptor twice.
        m_socket = -1;
    }
    int m_socket = -1;
    int m_port = 0;
};

#endif // LOOPBACKPORT_H
