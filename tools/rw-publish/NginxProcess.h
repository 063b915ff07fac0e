// nginx run in the foreground as a child of `serve`: finding it, starting it with its own
// prefix folder and configuration, noticing its end, stopping it. Blocking, calling thread.
#pragma once

#include <optional>
#include <string>

#include "StopSignals.h"

namespace rw::publish {

// The nginx program on PATH, or in the sbin folders an ordinary user's PATH may lack; empty
// when there is none.
std::string FindNginx();

// Something accepts TCP connections on 127.0.0.1 at port.
bool AcceptsConnections(int port);

class NginxProcess {
  public:
    // Starts nginx with the prefix folder and configuration file. The child gets the signal
    // mask the thread had before `signals` blocked it. Nothing when it cannot be started;
    // error then says why.
    static std::optional<NginxProcess> Start(const std::string& nginx, const std::string& prefix,
                                             const std::string& config, const StopSignals& signals,
                                             std::string& error);
    NginxProcess(NginxProcess&& other) noexcept;
    NginxProcess& operator=(NginxProcess&&) = delete;
    NginxProcess(const NginxProcess&) = delete;
    NginxProcess& operator=(const NginxProcess&) = delete;
    // Stops it when it still runs.
    ~NginxProcess();

    // True once it has ended (it is then reaped); never blocks.
    bool Ended();
    // Asks it to stop and waits until it has.
    void Stop();

  private:
    explicit NginxProcess(int pid) : pid_(pid) {}
    int pid_ = -1;  // -1 once reaped
};

}  // namespace rw::publish
