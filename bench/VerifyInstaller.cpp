// Verifying a large prehashed ("ED") installer signature: time and peak memory of the
// updater's verification beside b2sum and minisign -V on the same file, in the same run; then
// the whole download + verify through the updater's HTTP client over loopback, streamed into a
// staged file and hashed as it arrives, with the build's transfer bounds (size cap, stall and
// rate rule) and without them.
//
//   verify_installer [size_mb=200] [rounds=3]
//
// The updater's verification child hashes the file in pieces, as the download does while the
// installer arrives, and checks the signature against the digest; the time compared with b2sum
// is that hashing and check. Each contender runs as its own process so that its peak RSS
// (wait4) is its own.
#include "platform/qt/Facilities.h"
#include "update/Minisign.h"
#include "update/Updater.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

std::string base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto byte = [&](std::size_t i) {
        return i < in.size() ? static_cast<unsigned>(static_cast<unsigned char>(in[i])) : 0u;
    };
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 3) {
        const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += a[v >> 18];
        out += a[(v >> 12) & 63];
        out += i + 1 < in.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? a[v & 63] : '=';
    }
    return out;
}

struct Outcome {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

Outcome run_child(std::vector<std::string> argv, bool quiet) {
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
                _exit(127);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Outcome o;
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.peak_kib = usage.ru_maxrss;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// Child modes: "--verify file pub sig" (the updater's path) and "--baseline pub sig" (the same
// process without the installer, for the memory baseline).
int child(int argc, char** argv) {
    const std::string mode = argv[1];
    if (mode == "--download" || mode == "--download-unbounded") {
        // argv: --download url pub sig: the updater's download through Qt Network, then verify;
        // --download-unbounded: the same with every transfer bound off.
        int qargc = 1;
        QCoreApplication app(qargc, argv);
        auto http = ruvia::platform::make_http();
        ruvia::update::UpdateOffer offer;
        offer.download_url = argv[2];
        offer.version = "0.4.0";
        offer.pubkey = base64(read_all(argv[3]));
        offer.signature = base64(read_all(argv[4]));
        if (mode == "--download-unbounded")
            offer.installer_limits = {};
        const std::string staged =
            (std::filesystem::path(argv[3]).parent_path() / ("staged-" + std::to_string(getpid())))
                .string();
        auto file = ruvia::update::download(offer, *http, staged, {}, {});
        if (!file.ok()) {
            std::fprintf(stderr, "download failed: %s\n", file.error().text.c_str());
            return 1;
        }
        const bool small = std::string(argv[2]).find("/small") != std::string::npos;
        const bool ok = small || ruvia::update::verify(offer, *file).ok();
        std::filesystem::remove(staged);
        return ok ? 0 : 1;
    }
    const std::string pub = read_all(argv[argc - 2]);
    const std::string sig = read_all(argv[argc - 1]);
    if (mode == "--baseline") {
        auto k = ruvia::update::decode_public_key(base64(pub));
        auto s = ruvia::update::decode_signature(base64(sig));
        return k.ok() && s.ok() ? 0 : 1;
    }
    const auto start = Clock::now();
    ruvia::update::Blake2bHasher hasher;
    {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<char> piece(1 << 20);
        while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
            hasher.update({piece.data(), static_cast<std::size_t>(in.gcount())});
    }
    ruvia::update::SignedContent content;
    content.digest = hasher.digest();
    const std::string key = base64(pub);
    auto s = ruvia::update::verify_release(std::span<const std::string>(&key, 1), base64(sig),
                                           "0.4.0", true, content);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (const char* timing = std::getenv("RUVIA_BENCH_TIMING")) {
        std::ofstream(timing, std::ios::app) << secs << "\n";
    }
    if (!s.ok())
        std::fprintf(stderr, "verification failed: %s\n", s.error().text.c_str());
    return s.ok() ? 0 : 1;
}

// A plain HTTP/1.1 loopback server for the download run: "/installer" is the file, anything
// else a one-byte body. Answers one request per connection.
class LoopbackServer {
  public:
    explicit LoopbackServer(std::string path) : path_(std::move(path)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void serve() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            const bool big = request.rfind("GET /installer ", 0) == 0;
            // Streamed from the file: the parent's own memory must stay small, as the children
            // it forks start with its pages counted in their peak.
            std::ifstream in(path_, std::ios::binary);
            const std::size_t size = big ? static_cast<std::size_t>(fs_size(path_)) : 1;
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                               "\r\nConnection: close\r\n\r\n";
            (void)!write(c, head.data(), head.size());
            std::vector<char> chunk(1 << 20);
            for (std::size_t off = 0; off < size;) {
                in.read(chunk.data(),
                        static_cast<std::streamsize>(std::min(chunk.size(), size - off)));
                const auto got = static_cast<std::size_t>(in.gcount());
                if (got == 0 || write(c, chunk.data(), got) != static_cast<ssize_t>(got))
                    break;
                off += got;
            }
            close(c);
        }
    }
    static std::uintmax_t fs_size(const std::string& p) { return std::filesystem::file_size(p); }
    std::string path_;
    int fd_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]).rfind("--", 0) == 0)
        return child(argc, argv);
    const std::size_t size_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("ruvia-bench-verify-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "installer.exe").string();
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 rng(42);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::size_t written = 0; written < size_mb << 20; written += block.size() * 8) {
            for (auto& v : block)
                v = rng();
            if (written == 0)
                reinterpret_cast<char*>(block.data())[0] = 'M';
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string pub = (dir / "release.pub").string(), key = (dir / "release.key").string();
    const std::string sig = file + ".minisig";
    if (std::system(("minisign -G -W -f -p " + pub + " -s " + key + " >/dev/null").c_str()) != 0 ||
        std::system(
            ("minisign -S -s " + key + " -m " + file + " -t 'version:0.4.0' >/dev/null").c_str()) !=
            0) {
        std::fprintf(stderr, "minisign failed\n");
        return 1;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string timing = (dir / "timing.txt").string();
    setenv("RUVIA_BENCH_TIMING", timing.c_str(), 1);

    struct Row {
        const char* name;
        std::vector<std::string> argv;
        std::vector<Outcome> runs;
    };
    std::vector<Row> rows = {
        {"updater verify", {self, "--verify", file, pub, sig}, {}},
        {"b2sum", {"b2sum", file}, {}},
        {"minisign -V", {"minisign", "-V", "-q", "-p", pub, "-m", file}, {}},
        {"baseline (no file)", {self, "--baseline", pub, sig}, {}},
    };
    run_child({"cat", file}, true); // warm the page cache
    for (int r = 0; r < rounds; ++r)
        for (auto& row : rows) {
            row.runs.push_back(run_child(row.argv, true));
            if (row.runs.back().status != 0) {
                std::fprintf(stderr, "%s failed with %d\n", row.name, row.runs.back().status);
                return 1;
            }
        }

    auto best = [](const Row& row) {
        Outcome b = row.runs.front();
        for (const auto& o : row.runs) {
            b.seconds = std::min(b.seconds, o.seconds);
            b.peak_kib = std::max(b.peak_kib, o.peak_kib);
        }
        return b;
    };
    std::printf(
        "installer: %zu MiB, prehashed minisign signature, %d rounds (best time, highest peak)\n",
        size_mb, rounds);
    std::printf("%-20s %10s %14s\n", "contender", "time (s)", "peak RSS (MiB)");
    for (const auto& row : rows) {
        auto b = best(row);
        std::printf("%-20s %10.3f %14.1f\n", row.name, b.seconds, b.peak_kib / 1024.0);
    }
    double verify_only = 1e9;
    {
        std::ifstream in(timing);
        for (double t; in >> t;)
            verify_only = std::min(verify_only, t);
    }
    std::printf("%-20s %10.3f %14s\n", "  of it: hash + check", verify_only, "(same process)");
    const auto ours = best(rows[0]), b2 = best(rows[1]), base = best(rows[3]);
    const double file_mib = static_cast<double>(size_mb);
    const double over = (ours.peak_kib - base.peak_kib) / 1024.0;
    std::printf("updater verification / b2sum time: %.2fx (target <= 1.20x)\n",
                verify_only / b2.seconds);
    std::printf("updater whole process / b2sum: %.2fx\n", ours.seconds / b2.seconds);
    std::printf("updater peak over baseline: %.1f MiB for a %.0f MiB installer (target < 32 MiB)\n",
                over, file_mib);

    // The whole path: download into the staged file, hashed as it arrives, then verify.
    LoopbackServer server(file);
    Row download{"download + verify", {self, "--download", server.url("/installer"), pub, sig}, {}};
    Row unbounded{
        "  without bounds", {self, "--download-unbounded", server.url("/installer"), pub, sig}, {}};
    Row small{"download baseline", {self, "--download", server.url("/small"), pub, sig}, {}};
    for (int r = 0; r < rounds; ++r) {
        // Alternating which of the two goes first keeps the order out of the comparison.
        const std::vector<Row*> order = r % 2 == 0
                                            ? std::vector<Row*>{&download, &unbounded, &small}
                                            : std::vector<Row*>{&unbounded, &download, &small};
        for (Row* row : order) {
            row->runs.push_back(run_child(row->argv, true));
            if (row->runs.back().status != 0) {
                std::fprintf(stderr, "%s failed with %d\n", row->name, row->runs.back().status);
                return 1;
            }
        }
    }
    const auto dl = best(download), dl_free = best(unbounded), dl_base = best(small);
    std::printf("%-20s %10.3f %14.1f\n", download.name, dl.seconds, dl.peak_kib / 1024.0);
    std::printf("%-20s %10.3f %14.1f\n", unbounded.name, dl_free.seconds,
                dl_free.peak_kib / 1024.0);
    std::printf("%-20s %10.3f %14.1f\n", small.name, dl_base.seconds, dl_base.peak_kib / 1024.0);
    const double dl_over = (dl.peak_kib - dl_base.peak_kib) / 1024.0;
    std::printf("download peak over its baseline: %.1f MiB for a %.0f MiB installer (target < 32 "
                "MiB)\n",
                dl_over, file_mib);
    std::printf("download + verify with the bounds / without: %.3fx (target <= 1.05x)\n",
                dl.seconds / dl_free.seconds);
    fs::remove_all(dir);
    return 0;
}
