// Command line options of the community server, with their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int32_t port = 7000;  // 0: any free port
    std::string db = "data/community.db";
    std::string adminPasswordFile;

    // Several nodes over one store: presence and events through Redis (redis://HOST:PORT, with a
    // password redis://[USER]:PASSWORD@HOST:PORT); empty: the node is alone. A node's claim of an
    // account expires this long after the node stopped refreshing it (it died), and the account can
    // log in on another node then.
    std::string redis;
    std::string redisNamespace = "ct";  // of every key and channel: one per community
    int32_t presenceSeconds = 10;
    // PostgreSQL: longest wait for an answer to a statement (kStoreAnswerTimeout)
    int32_t storeTimeoutSeconds = 10;

    // TLS certificate and key in PEM files; both empty: the pair beside the store (see
    // DefaultCertificateFile), made on the first start. plaintext: no TLS at all.
    std::string tlsCert;
    std::string tlsKey;
    bool plaintext = false;

    // Sent to clients in the preferences record.
    int32_t maxAvatarBytes = 10240;
    int32_t maxAvatarWidth = 100;
    int32_t maxAvatarHeight = 100;
    int32_t profileCacheSeconds = 60;
    int32_t avatarCacheSeconds = 300;

    int32_t minPasswordLength = 6;

    // Messages.
    int64_t inboxLimit = 10000;           // held in memory per logged-in user
    int64_t inboxBytes = 4 << 20;         // per logged-in user
    int64_t storedMessageLimit = 100000;  // private messages waiting in the store per recipient
    int32_t floodBurst = 10;              // messages an account may send at once ...
    double floodRate = 5.0;               // ... and then per second
    int32_t addressFloodBurst = 40;  // messages all accounts of one address may send at once ...
    double addressFloodRate = 20.0;  // ... and then per second

    // Registrations per address: a burst, then so many per hour.
    int32_t registrationBurst = 5;
    double registrationsPerHour = 20.0;

    // Guessing passwords: failures per address before it is refused for a while.
    int32_t loginFailures = 10;
    int32_t loginBlockSeconds = 60;
    int32_t accountFailures = 5;          // wrong passwords for one account before it is slowed
    int32_t accountMaxDelaySeconds = 30;  // the longest delay between its checks then
    int32_t adminFailures = 5;
    int32_t adminBlockSeconds = 60;

    // Argon2id cost of every stored password hash.
    uint32_t hashOpsLimit = 2;
    uint32_t hashMemoryKiB = 16 * 1024;
    // Hashes running at once (0: a quarter of the job threads, at least 1); as many more jobs may
    // wait for one, each for at most hashWaitMs, and any beyond are refused.
    int32_t hashSlots = 0;
    int32_t hashWaitMs = 2000;

    // What one peer may take of connections, time and memory.
    int32_t maxConnections = 0;  // 0: the open-file limit less what the server keeps for itself
    int32_t maxConnectionsPerAddress = 32;  // IPv6: per /64
    int32_t maxUntrusted = 0;               // not logged in; 0: a quarter of maxConnections
    int32_t handshakeSeconds = 10;
    int32_t frameSeconds = 30;           // to finish a frame once begun
    int32_t maxSilenceSeconds = 60;      // caps the silence a client asks for
    int32_t loginGraceSeconds = 900;     // a connection not logged in is closed after it
    int32_t outputLimitKiB = 1024;       // unread replies beyond it: the client is not read
    int32_t outputStallSeconds = 30;     // ... and closed when it stays so this long
    int32_t maxFrameBytes = 0;           // 0: the largest avatar or text and room for the job
    int32_t untrustedFrameBytes = 4096;  // before a login: enough to register and log in

    int32_t workers = 0;    // job threads; 0: twice the cores, at least 8
    int32_t jobLimit = 16;  // jobs of one connection at once
};

// Parses the command line. On --help or a bad option prints what CLI11 prints and returns nothing;
// exitCode then holds the process's exit code.
std::optional<ServerOptions> ParseServerOptions(int argc, char **argv, int &exitCode);

// Where the certificate and key live when no --tls-cert and --tls-key are given: beside a SQLite
// store, "<db>.cert.pem" and "<db>.key.pem"; with a PostgreSQL store, which has no folder,
// "community-server.cert.pem" and "community-server.key.pem" in the working directory.
std::string DefaultCertificateFile(const ServerOptions &options);
std::string DefaultKeyFile(const ServerOptions &options);

// The job threads and hash slots that the options ask for, with 0 resolved.
int32_t JobThreads(const ServerOptions &options);
int32_t HashSlots(const ServerOptions &options);
