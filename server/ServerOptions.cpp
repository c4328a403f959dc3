#include "ServerOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <thread>

#include "cluster/RedisConnection.h"
#include "store/Sql.h"

std::optional<ServerOptions> ParseServerOptions(int argc, char **argv, int &exitCode) {
    ServerOptions o;
    CLI::App app{"Community server: accounts, chat, profiles and administration for the client."};
    app.option_defaults()->always_capture_default();
    // An option given twice takes its last value, so a script can override what it was given.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_version_flag("--version", std::string("community_server ") + CT_PROJECT_VERSION);

    app.add_option("--bind", o.bind, "Address to listen on");
    app.add_option("--port", o.port, "Port to listen on (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--db", o.db,
                   "Store: a SQLite file (its folder is created), or a PostgreSQL connection "
                   "string postgresql://USER@HOST:PORT/DATABASE");
    app.add_option("--admin-password-file", o.adminPasswordFile,
                   "File whose first line sets the administrator password when the store has "
                   "none; without it a random password is generated and printed once")
        ->check(CLI::ExistingFile);
    app.add_option("--redis", o.redis,
                   "Redis shared by the nodes of one community, redis://HOST:PORT, or "
                   "redis://[USER]:PASSWORD@HOST:PORT when it wants a password: who is logged "
                   "in where, and the messages and kicks between nodes; without it the server "
                   "is alone")
        ->check(
            [](const std::string &url) {
                return ParseRedisUrl(url)
                           ? std::string()
                           : std::string("not redis://[[USER]:PASSWORD@]HOST[:PORT]");
            },
            "redis://[[USER]:PASSWORD@]HOST[:PORT]");
    app.add_option("--redis-namespace", o.redisNamespace,
                   "With --redis: the prefix of every key and channel, one per community that "
                   "shares the Redis");
    app.add_option("--store-timeout", o.storeTimeoutSeconds,
                   "With a PostgreSQL store: seconds a statement may go unanswered before the "
                   "server is taken for unreachable")
        ->check(CLI::Range(1, 600));
    app.add_option("--presence-seconds", o.presenceSeconds,
                   "With --redis: how long after a node died its users stay listed and cannot "
                   "log in elsewhere")
        ->check(CLI::Range(3, 3600));

    auto *cert = app.add_option("--tls-cert", o.tlsCert,
                                "PEM file of the TLS certificate (with --tls-key); without both, "
                                "a self-signed pair beside a SQLite store (else in the working "
                                "directory), made on the first start")
                     ->check(CLI::ExistingFile);
    auto *key = app.add_option("--tls-key", o.tlsKey, "PEM file of the TLS certificate's key")
                    ->check(CLI::ExistingFile);
    cert->needs(key);
    key->needs(cert);
    app.add_flag("--plaintext", o.plaintext,
                 "No TLS: connections are NOT encrypted (for benchmarks and comparisons only)")
        ->excludes(cert)
        ->excludes(key);

    app.add_option("--max-avatar-bytes", o.maxAvatarBytes, "Largest avatar file in bytes")
        ->check(CLI::Range(1, 16 << 20));
    app.add_option("--max-avatar-width", o.maxAvatarWidth, "Largest avatar width in pixels")
        ->check(CLI::Range(1, 8192));
    app.add_option("--max-avatar-height", o.maxAvatarHeight, "Largest avatar height in pixels")
        ->check(CLI::Range(1, 8192));
    app.add_option("--min-password-length", o.minPasswordLength,
                   "Shortest password accepted at registration")
        ->check(CLI::Range(0, 1024));
    app.add_option("--profile-cache-seconds", o.profileCacheSeconds,
                   "How long clients may cache a profile text")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--avatar-cache-seconds", o.avatarCacheSeconds,
                   "How long clients may cache an avatar")
        ->check(CLI::NonNegativeNumber);

    app.add_option("--inbox-limit", o.inboxLimit,
                   "Messages held in memory per logged-in user; beyond it private messages wait "
                   "in the store and global ones are dropped")
        ->check(CLI::Range(int64_t{1}, int64_t{1000000}));
    app.add_option("--inbox-bytes", o.inboxBytes,
                   "Bytes of messages held in memory per logged-in user, as --inbox-limit")
        ->check(CLI::Range(int64_t{64} << 10, int64_t{1} << 30));
    app.add_option("--stored-message-limit", o.storedMessageLimit,
                   "Private messages kept in the store for one recipient; beyond it new ones are "
                   "refused")
        ->check(CLI::Range(int64_t{1}, int64_t{100000000}));
    app.add_option("--flood-burst", o.floodBurst,
                   "Messages an account may send in a burst, over all its connections")
        ->check(CLI::Range(1, 100000));
    app.add_option("--flood-rate", o.floodRate,
                   "Messages per second an account may send after a burst")
        ->check(CLI::Range(0.01, 100000.0));
    app.add_option("--address-flood-burst", o.addressFloodBurst,
                   "Messages all accounts of one address (IPv6: one /64) may send in a burst")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--address-flood-rate", o.addressFloodRate,
                   "Messages per second all accounts of one address may send after a burst")
        ->check(CLI::Range(0.01, 10000000.0));
    app.add_option("--registration-burst", o.registrationBurst,
                   "Registrations one address may make in a burst")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--registrations-per-hour", o.registrationsPerHour,
                   "Registrations per hour one address may make after a burst")
        ->check(CLI::Range(0.01, 100000000.0));
    app.add_option("--login-failures", o.loginFailures,
                   "Wrong login passwords from one address before it is refused for a while")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--login-block-seconds", o.loginBlockSeconds,
                   "How long an address is refused after too many wrong login passwords")
        ->check(CLI::Range(0, 86400));
    app.add_option("--account-failures", o.accountFailures,
                   "Wrong passwords for one account, from any address, before each further check "
                   "waits a delay that doubles")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--account-max-delay-seconds", o.accountMaxDelaySeconds,
                   "The longest delay between the password checks of an account being guessed")
        ->check(CLI::Range(1, 3600));
    app.add_option("--admin-failures", o.adminFailures,
                   "Wrong administrator passwords from one address before it is refused")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--admin-block-seconds", o.adminBlockSeconds,
                   "How long an address is refused after too many wrong administrator passwords")
        ->check(CLI::Range(0, 86400));

    app.add_option("--hash-ops", o.hashOpsLimit, "Argon2id passes of every password hash")
        ->check(CLI::Range(1u, 64u));
    app.add_option("--hash-memory-kib", o.hashMemoryKiB, "Argon2id memory of every password hash")
        ->check(CLI::Range(8u, 1024u * 1024u));
    app.add_option(
           "--hash-slots", o.hashSlots,
           "Password hashes of logins running at once, as many more may wait; "
           "registrations have half as many of their own (0: a quarter of --workers if given, "
           "else half the cores, at least 2)")
        ->check(CLI::Range(0, 256));
    app.add_option("--hash-wait-ms", o.hashWaitMs,
                   "How long a login or registration waits for a hash slot before it is refused")
        ->check(CLI::Range(0, 60000));

    app.add_option("--max-connections", o.maxConnections,
                   "Connections at once (0: the open-file limit, raised to its hard limit at "
                   "start, less 128)")
        ->check(CLI::Range(0, 10000000));
    app.add_option("--max-connections-per-address", o.maxConnectionsPerAddress,
                   "Connections at once from one address (IPv6: one /64)")
        ->check(CLI::Range(1, 10000000));
    app.add_option("--max-untrusted-connections", o.maxUntrusted,
                   "Connections not logged in at once; beyond it a new one closes the oldest of "
                   "the address with the most (0: a quarter of --max-connections)")
        ->check(CLI::Range(0, 10000000));
    app.add_option("--handshake-seconds", o.handshakeSeconds,
                   "Time a new connection has to introduce itself")
        ->check(CLI::Range(1, 3600));
    app.add_option("--frame-seconds", o.frameSeconds,
                   "Time a client has to finish sending a request once it began")
        ->check(CLI::Range(1, 3600));
    app.add_option("--max-silence-seconds", o.maxSilenceSeconds,
                   "Longest silence allowed to a client, whatever heartbeat it asks for")
        ->check(CLI::Range(1, 86400));
    app.add_option("--login-grace-seconds", o.loginGraceSeconds,
                   "Time a connection may stay without a login before it is closed")
        ->check(CLI::Range(1, 86400));
    app.add_option("--output-limit-kib", o.outputLimitKiB,
                   "Unread replies in KiB beyond which a client's requests are not read until it "
                   "catches up")
        ->check(CLI::Range(16, 1 << 20));
    app.add_option("--output-stall-seconds", o.outputStallSeconds,
                   "Time a client may stay over --output-limit-kib before it is disconnected")
        ->check(CLI::Range(1, 3600));
    app.add_option("--untrusted-frame-bytes", o.untrustedFrameBytes,
                   "Largest request in bytes before a login (enough to register and log in), so "
                   "that connections without an account cannot hold large unfinished requests")
        ->check(CLI::Range(4096, 16 << 20));
    app.add_option("--max-frame-bytes", o.maxFrameBytes,
                   "Largest request in bytes (0: the largest avatar or text plus 64 KiB)")
        ->check(CLI::Range(0, 16 << 20));

    app.add_option("--workers", o.workers, "Job threads (0: four times the cores, at least 24)")
        ->check(CLI::Range(0, 256));
    app.add_option("--job-limit", o.jobLimit, "Jobs one connection may run at once")
        ->check(CLI::Range(1, 1024));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        exitCode = app.exit(e);
        return std::nullopt;
    }
    exitCode = 0;
    return o;
}

// A store on a database server has no folder of its own: its pair is in the working directory.
static std::string DefaultTlsBase(const ServerOptions &options) {
    return IsPostgresLocation(options.db) ? std::string("community-server") : options.db;
}

std::string DefaultCertificateFile(const ServerOptions &options) {
    return DefaultTlsBase(options) + ".cert.pem";
}

std::string DefaultKeyFile(const ServerOptions &options) {
    return DefaultTlsBase(options) + ".key.pem";
}

namespace {

int32_t Cores() {
    return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

}  // namespace

int32_t JobThreads(const ServerOptions &options) {
    if (options.workers > 0)
        return options.workers;
    // Job threads spend much of their time waiting: for the store's reads, for Redis, for a slot
    // to hash a password in. (A private message waits for its commit without one.) Once all of a
    // shard's threads wait, no other job of the connections it serves runs, so there are many:
    // threads that wait cost little, and the processor work they share is bounded apart (hash
    // slots).
    return std::max(24, 4 * Cores());
}

int32_t HashSlots(const ServerOptions &options) {
    if (options.hashSlots > 0)
        return options.hashSlots;
    if (options.workers > 0)
        return std::max(1, options.workers / 4);
    return std::max(2, Cores() / 2);
}
