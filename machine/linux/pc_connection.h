// The modem's end of the line to a PC: the master side of a pty, or a TCP connection.
#pragma once
#include <stdint.h>

#include <string>

namespace linuxhost {

// A new pty whose slave a PC opens. The slave is set raw once, so that nothing it is sent
// comes back as an echo before the PC sets it up.
class PtyEndpoint {
  public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint&) = delete;
    PtyEndpoint& operator=(const PtyEndpoint&) = delete;

    bool open(std::string& error);
    int fd() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }
    // Whether a PC holds the slave open now.
    bool peer_present() const;
    // The speed the PC last set on the slave, in bit/s (0 when it is not a line rate).
    uint32_t pc_rate() const;

  private:
    int master_ = -1;
    std::string slave_path_;
};

// A listening socket on 127.0.0.1, one connection at a time.
class TcpEndpoint {
  public:
    TcpEndpoint() = default;
    ~TcpEndpoint();
    TcpEndpoint(const TcpEndpoint&) = delete;
    TcpEndpoint& operator=(const TcpEndpoint&) = delete;

    // Port 0 takes any free port; port() then tells which.
    bool listen_on(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    int listening_fd() const { return listener_; }
    // Takes the waiting connection: its descriptor, or -1.
    int accept_one();

  private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

} // namespace linuxhost
