#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that serves files from the disk on a
// thread of its own, so that the event loop measured serves nothing itself.
// Every answer closes its connection.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class FileServer {
public:
    FileServer() = default;
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Listens on 127.0.0.1 at a free port; false when it cannot.
    bool start();
    void stop();
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    // The file served for a path ("/dl/a.tar.gz"); other paths get 404.
    void serve(const std::string& path, const std::string& file);

private:
    void run();
    void answer(int fd);

    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
};

} // namespace bench
