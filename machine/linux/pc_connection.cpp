/*
 * Gives the modem two ways to meet a PC: a pseudo-terminal whose slave the PC opens by path, or a
 * TCP listener on the loopback address. Opening calls report failure as text in error, and a
 * destructor closes whatever descriptor its endpoint holds, even after a failed opening. Each
 * opening call overwrites the held descriptor, so it belongs once in an object's life. A
 * descriptor from accept_one() is the caller's to close.
 */
#include "linux/pc_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "linux/tty_speed.h"

namespace linuxhost {

PtyEndpoint::~PtyEndpoint() {
    if (master_ >= 0) close(master_);
}

bool PtyEndpoint::open(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot make a pty: ") + strerror(errno);
        return false;
    }
    const char* name = ptsname(master_);
    if (!name) {
        error = std::string("cannot name the pty: ") + strerror(errno);
        return false;
    }
    slave_path_ = name;
    int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = slave_path_ + ": " + strerror(errno);
        return false;
    }
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    tcsetattr(slave, TCSANOW, &raw);
    // With its last slave descriptor closed the master reports a hang-up, so peer_present() is
    // false until a PC opens the slave. The raw settings stay with the pty while the master is
    // open.
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool PtyEndpoint::peer_present() const {
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

uint32_t PtyEndpoint::pc_rate() const {
    termios t; // seen from the master, these are the slave's settings
    if (tcgetattr(master_, &t) != 0) return 0;
    return rate_for_speed(cfgetospeed(&t));
}

TcpEndpoint::~TcpEndpoint() {
    if (listener_ >= 0) close(listener_);
}

bool TcpEndpoint::listen_on(uint16_t port, std::string& error) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("cannot make a socket: ") + strerror(errno);
        return false;
    }
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0) {
        error = "127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    socklen_t length = sizeof address;
    // Reads back the bound address, since the kernel picks the number when port is 0.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    return true;
}

int TcpEndpoint::accept_one() {
    // The listener itself blocks, so call this once poll() shows it readable; only the accepted
    // socket is non-blocking.
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return -1;
    int yes = 1; // one character is one segment: the line's timing is the modem's
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

} // namespace linuxhost
