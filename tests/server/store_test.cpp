// The store on each back-end: schema versions, the repositories whose rules are more than one
// statement, transactions, and the writer of private messages. PostgreSQL cases run when
// CT_TEST_POSTGRES_URL names a server (scripts/test.sh starts one).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "ChatMessage.h"
#include "ServerProcess.h"
#include "store/MessageWriter.h"
#include "store/Store.h"
#include "store/postgres/PgDatabase.h"
#include "store/sqlite/SqliteConnection.h"

namespace {

// Adds a message and waits until the writer has committed or refused it.
MessageWriter::Result Committed(MessageWriter &writer, std::string recipient, std::string sender,
                                std::string text) {
    // Shared with the writer, which may still be inside set_value when this caller wakes.
    auto outcome = std::make_shared<std::promise<MessageWriter::Result>>();
    std::future<MessageWriter::Result> committed = outcome->get_future();
    writer.add(std::move(recipient), std::move(sender), std::move(text),
               [outcome](const MessageWriter::Result &result) { outcome->set_value(result); });
    return committed.get();
}

class StoreTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        if (postgres()) {
            if (TestPostgresUrl().empty())
                GTEST_SKIP() << "no PostgreSQL server: set CT_TEST_POSTGRES_URL";
            location = NewPostgresDatabase();
            ASSERT_FALSE(location.empty());
        } else {
            location = (folder.path() / "nested" / "s.db").string();
        }
    }
    bool postgres() const { return std::string(GetParam()) == "postgres"; }
    // Marks the store as written by a newer server.
    void setNewerVersion(Database &db) {
        const std::string newer = std::to_string(kSchemaVersion + 1);
        db.lease()->exec(postgres() ? "UPDATE schema_version SET version = " + newer
                                    : "PRAGMA user_version = " + newer);
    }

    TempFolder folder;
    std::string location;
};

TEST_P(StoreTest, FreshStoreIsMigratedAndKeepsItsData) {
    {
        Store store(location);
        EXPECT_EQ(store.db.schemaVersion(), kSchemaVersion);
        EXPECT_TRUE(store.accounts.insert("ann", "hash1", 1));
        EXPECT_FALSE(store.accounts.insert("ann", "hash2", 2)) << "the name is taken";
        store.settings.set("k", "v1");
        store.settings.set("k", "v2");
        store.bans.ban("ann", 3, 5, "root");
        store.profiles.setText("ann", std::string("\xe4\0x", 3), 1);
        store.avatars.setPicture("ann", std::vector<uint8_t>{0, 1, 255}, 1);
    }
    Store again(location);
    EXPECT_EQ(again.accounts.passwordHash("ann"), "hash1");
    EXPECT_FALSE(again.accounts.passwordHash("ben").has_value());
    EXPECT_EQ(again.settings.get("k"), "v2");
    EXPECT_TRUE(again.bans.isBanned("ann"));
    again.bans.lift("ann");
    again.bans.lift("ann");
    EXPECT_FALSE(again.bans.isBanned("ann"));
    EXPECT_EQ(again.profiles.text("ann"), std::string("\xe4\0x", 3)) << "texts are bytes";
    EXPECT_EQ(again.avatars.picture("ann"), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_FALSE(again.profiles.text("ben").has_value());
}

TEST_P(StoreTest, StoreOfANewerServerIsRefused) {
    {
        Store store(location);
        setNewerVersion(store.db);
    }
    EXPECT_THROW(Store store(location), StoreError);
}

TEST_P(StoreTest, FailedStatementNamesTheReasonAndLeavesTheConnectionUsable) {
    Store store(location);
    try {
        store.bans.ban("nobody", 3, 1, "root");
        FAIL() << "a ban needs an account";
    } catch (const StoreError &e) {
        std::string text = e.what();
        std::transform(text.begin(), text.end(), text.begin(), ::tolower);
        EXPECT_NE(text.find("foreign key"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(store.accounts.insert("ann", "h", 1));
    store.bans.ban("ann", 3, 1, "root");
    EXPECT_TRUE(store.bans.isBanned("ann"));
}

TEST_P(StoreTest, TransactionRollsBackUnlessCommitted) {
    Store store(location);
    static const Sql insert(
        "INSERT INTO accounts(name, password_hash, created_at) "
        "VALUES ($1, 'h', 1)");
    {
        auto connection = store.db.lease();
        Transaction transaction(*connection);
        connection->run(insert, {"ann"});
    }
    {
        auto connection = store.db.lease();
        Transaction transaction(*connection);
        connection->run(insert, {"ben"});
        transaction.commit();
    }
    EXPECT_FALSE(store.accounts.exists("ann"));
    EXPECT_TRUE(store.accounts.exists("ben"));
}

TEST_P(StoreTest, PrivateMessagesAreReadInOrderAndRemovedOnlyByIdAndRecipient) {
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    ASSERT_TRUE(store.accounts.insert("cid", "h", 1));
    std::vector<int64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(store.messages.add("ben", "ann", "m" + std::to_string(i), 1).value());
    int64_t other = store.messages.add("cid", "ann", "for cid", 1).value();
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    auto size = [](size_t s, size_t t) { return s + t; };
    bool complete = true;
    auto first = store.messages.after("ben", 0, 2, SIZE_MAX, size, complete);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_FALSE(complete);
    EXPECT_EQ(first[0].text, "m0");
    EXPECT_EQ(first[1].id, ids[1]);
    EXPECT_EQ(first[0].sender, "ann");
    // Reading removes nothing; the byte bound stops early but always yields one.
    auto bounded = store.messages.after("ben", ids[1], 10, 6, size, complete);
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(bounded[0].text, "m2");
    EXPECT_FALSE(complete);
    auto rest = store.messages.after("ben", ids[1], 3, SIZE_MAX, size, complete);
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_TRUE(complete) << "exactly as many as asked for, and no more wait";

    // Another recipient's id does not remove it.
    const std::vector<int64_t> gone = {ids[0], ids[1], other};
    EXPECT_EQ(store.messages.remove("ben", gone), 2);
    EXPECT_EQ(store.messages.count("ben"), 3);
    EXPECT_EQ(store.messages.count("cid"), 1);

    // Texts are bytes: 8-bit text comes back unchanged.
    int64_t id = store.messages.add("ben", "ann", "\xe4\xf6\xfc\x80\xff", 1).value();
    EXPECT_EQ(store.messages.after("ben", id - 1, 1, SIZE_MAX, size, complete).at(0).text,
              "\xe4\xf6\xfc\x80\xff");
    EXPECT_FALSE(store.messages.add("nobody", "ann", "x", 1).has_value())
        << "a message needs a recipient's account";
}

// More messages than one page of rows, read whole and within a byte bound.
TEST_P(StoreTest, ManyPrivateMessagesAreReadAcrossPages) {
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(store.messages.add("ben", "ann", std::to_string(i), 1).has_value());
    auto size = [](size_t, size_t) { return size_t(1); };
    bool complete = false;
    auto all = store.messages.after("ben", 0, 1000, SIZE_MAX, size, complete);
    ASSERT_EQ(all.size(), 150u);
    EXPECT_TRUE(complete);
    EXPECT_EQ(all[149].text, "149");
    auto some = store.messages.after("ben", 0, 1000, 100, size, complete);
    ASSERT_EQ(some.size(), 100u);
    EXPECT_FALSE(complete);
    EXPECT_EQ(some[99].text, "99");
    auto exact = store.messages.after("ben", 0, 128, SIZE_MAX, size, complete);
    EXPECT_EQ(exact.size(), 128u);
    EXPECT_FALSE(complete);
}

// The writer commits what queues up together, keeps each recipient's bound and reports every
// kept message once, in id order. Callers waiting for removals meanwhile are each woken once
// theirs is committed.
TEST_P(StoreTest, WriterGroupsConcurrentMessagesAndRefusesBeyondTheBound) {
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    ASSERT_TRUE(store.accounts.insert("cid", "h", 1));
    std::mutex mutex;
    std::vector<int64_t> reported;
    constexpr int kThreads = 32, kEach = 20;
    MessageWriter writer(
        store.db.connectWriter(), kThreads * kEach + 1,
        [&](int64_t id, const std::string &recipient, const std::string &, const std::string &) {
            std::lock_guard guard(mutex);
            if (recipient == "ben")
                reported.push_back(id);
        });
    std::vector<std::thread> threads;
    std::atomic<int> kept{0}, removedUnseen{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (Committed(writer, "ben", "s" + std::to_string(t), std::to_string(i)).status ==
                    MessageWriter::Status::Kept)
                    ++kept;
        });
    // cid's messages are removed as they come, each removal awaited, among the adds above.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto added = Committed(writer, "cid", "r" + std::to_string(t), std::to_string(i));
                writer.waitFor(writer.remove("cid", {added.id}));
                if (store.messages.count("cid") > 3)
                    ++removedUnseen;  // a waiter woken before its removal was committed
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(kept, kThreads * kEach);
    EXPECT_EQ(removedUnseen, 0);
    EXPECT_EQ(store.messages.count("cid"), 0);
    EXPECT_EQ(store.messages.count("ben"), kThreads * kEach);
    EXPECT_LT(writer.counts().commits, uint64_t(kThreads * kEach)) << "no commit was shared";
    EXPECT_EQ(reported.size(), size_t(kThreads * kEach));
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

    EXPECT_EQ(Committed(writer, "ben", "ann", "last").status, MessageWriter::Status::Kept);
    EXPECT_EQ(Committed(writer, "ben", "ann", "over").status, MessageWriter::Status::Full);
    EXPECT_EQ(Committed(writer, "cid", "ann", "other").status, MessageWriter::Status::Kept)
        << "the bound is per recipient";
    // Refused without failing the messages committed with it.
    EXPECT_EQ(Committed(writer, "nobody", "ann", "x").status,
              MessageWriter::Status::UnknownRecipient);
    EXPECT_EQ(writer.counts().failedCommits, 0u);
    // Removing makes room again.
    writer.waitFor(writer.remove("ben", {reported[0], reported[1]}));
    EXPECT_EQ(store.messages.count("ben"), kThreads * kEach - 1);
    EXPECT_EQ(Committed(writer, "ben", "ann", "again").status, MessageWriter::Status::Kept);
    EXPECT_EQ(store.messages.count("ben"), kThreads * kEach);
}

// Two writers on one store, as two nodes of a community have: what one removes makes room for the
// other, whose own count did not see the removal.
TEST_P(StoreTest, ARecipientsBoundCountsWhatAnotherWriterRemoved) {
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    std::vector<int64_t> ids;
    MessageWriter first(store.db.connectWriter(), 2,
                        [&](int64_t id, const std::string &, const std::string &,
                            const std::string &) { ids.push_back(id); });
    MessageWriter second(store.db.connectWriter(), 2, nullptr);
    EXPECT_EQ(Committed(first, "ben", "ann", "1").status, MessageWriter::Status::Kept);
    EXPECT_EQ(Committed(first, "ben", "ann", "2").status, MessageWriter::Status::Kept);
    EXPECT_EQ(Committed(first, "ben", "ann", "3").status, MessageWriter::Status::Full);
    second.waitFor(second.remove("ben", ids));
    EXPECT_EQ(Committed(first, "ben", "ann", "4").status, MessageWriter::Status::Kept);
    EXPECT_EQ(store.messages.count("ben"), 1);
}

// Two nodes adding for one recipient: the bound holds for both together, as the store counts.
// (A SQLite store has one writer, whose own count is exact.)
TEST_P(StoreTest, ARecipientsBoundCountsWhatAnotherWriterAdded) {
    if (std::string(GetParam()) != "postgres")
        GTEST_SKIP() << "one writer per SQLite store";
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    MessageWriter first(store.db.connectWriter(), 3, nullptr);
    MessageWriter second(store.db.connectWriter(), 3, nullptr);
    std::vector<MessageWriter::Status> outcomes;
    for (int i = 0; i < 6; ++i)
        outcomes.push_back(
            Committed(i % 2 ? second : first, "ben", "ann", std::to_string(i)).status);
    using enum MessageWriter::Status;
    EXPECT_EQ(outcomes, (std::vector{Kept, Kept, Kept, Full, Full, Full}));
    EXPECT_EQ(store.messages.count("ben"), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto &info) { return std::string(info.param); });

// Connections that the database server ended connect again at their next use; a message whose
// commit failed with them is refused, and not kept.
TEST(PostgresStore, ConnectionsEndedByTheServerConnectAgainAndLoseNothingAcknowledged) {
    if (TestPostgresUrl().empty())
        GTEST_SKIP() << "no PostgreSQL server: set CT_TEST_POSTGRES_URL";
    const std::string location = NewPostgresDatabase();
    ASSERT_FALSE(location.empty());
    Store store(location);
    ASSERT_TRUE(store.accounts.insert("ben", "h", 1));
    MessageWriter writer(store.db.connectWriter(), 100, nullptr);
    ASSERT_EQ(Committed(writer, "ben", "ann", "before").status, MessageWriter::Status::Kept);

    PgDatabase other(location);
    static const Sql endOthers(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    ASSERT_GE(other.run(endOthers).rows.size(), 2u) << "the pool's and the writer's";

    int kept = 0, refused = 0;
    for (int i = 0; i < 3; ++i) {
        auto result = Committed(writer, "ben", "ann", "after " + std::to_string(i));
        result.status == MessageWriter::Status::Kept ? ++kept : ++refused;
    }
    EXPECT_GE(kept, 2) << "the writer connected again";
    bool answered = false;
    for (int i = 0; i < 2 && !answered; ++i) {
        try {
            answered = store.accounts.exists("ben");
        } catch (const StoreError &e) {
            EXPECT_EQ(e.kind(), StoreError::Kind::Unavailable) << e.what();
        }
    }
    EXPECT_TRUE(answered) << "the pool connected again";
    EXPECT_EQ(store.messages.count("ben"), 1 + kept) << refused << " refused";
}

// The form of --db chooses the back-end; a connection string is logged without its password.
TEST(PostgresStore, LocationIsRecognisedAndNamedWithoutItsPassword) {
    EXPECT_TRUE(IsPostgresLocation("postgresql://ct@127.0.0.1:5432/db"));
    EXPECT_TRUE(IsPostgresLocation("postgres://ct@localhost/db"));
    EXPECT_FALSE(IsPostgresLocation("data/postgresql://x.db"));
    EXPECT_FALSE(IsPostgresLocation("community.db"));
    for (const char *url : {"postgresql://ct:s3cret@db.example:6543/chat",
                            "postgresql://ct@db.example:6543/chat?password=s3cret"}) {
        const std::string name = PgDisplayName(url);
        EXPECT_EQ(name.find("s3cret"), std::string::npos) << name;
        EXPECT_EQ(name, "postgresql://ct@db.example:6543/chat");
    }
}

TEST(SqliteStore, IsInWalModeAndPrivateToItsOwner) {
    TempFolder folder;
    Store store((folder.path() / "new" / "s.db").string());
    static const Sql mode("PRAGMA journal_mode");
    EXPECT_EQ(store.db.run(mode).rows.at(0).text(0), "wal");
    EXPECT_EQ(std::filesystem::status(folder.path() / "new").permissions(),
              std::filesystem::perms::owner_all);
}

// A store as the first released server wrote it, with undelivered messages, opens with them.
TEST(SqliteStore, FirstSchemaIsMigratedWithItsUndeliveredMessages) {
    TempFolder folder;
    auto file = folder.path() / "s.db";
    {
        SqliteConnection db(file);
        db.exec(R"sql(
        CREATE TABLE accounts (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL,
            created_at INTEGER NOT NULL) WITHOUT ROWID;
        CREATE TABLE bans (name TEXT PRIMARY KEY REFERENCES accounts(name) ON DELETE CASCADE,
            option INTEGER NOT NULL, banned_at INTEGER NOT NULL, banned_by TEXT NOT NULL)
            WITHOUT ROWID;
        CREATE TABLE profiles (name TEXT PRIMARY KEY REFERENCES accounts(name) ON DELETE CASCADE,
            text BLOB NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;
        CREATE TABLE avatars (name TEXT PRIMARY KEY REFERENCES accounts(name) ON DELETE CASCADE,
            picture BLOB NOT NULL, updated_at INTEGER NOT NULL) WITHOUT ROWID;
        CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
        CREATE TABLE offline_messages (id INTEGER PRIMARY KEY AUTOINCREMENT,
            recipient TEXT NOT NULL REFERENCES accounts(name) ON DELETE CASCADE,
            sender TEXT NOT NULL, text BLOB NOT NULL, sent_at INTEGER NOT NULL);
        CREATE INDEX offline_messages_by_recipient ON offline_messages(recipient, id);
        CREATE TABLE admin_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL,
            actor TEXT NOT NULL, address TEXT NOT NULL, action TEXT NOT NULL,
            target TEXT NOT NULL, detail TEXT NOT NULL);
        INSERT INTO accounts VALUES ('ben', 'h', 1);
        INSERT INTO offline_messages(recipient, sender, text, sent_at) VALUES
            ('ben', 'ann', CAST('first' AS BLOB), 1), ('ben', 'cid', CAST('second' AS BLOB), 2);
        PRAGMA user_version = 1;
        )sql");
    }
    Store store(file.string());
    EXPECT_EQ(store.db.schemaVersion(), kSchemaVersion);
    bool complete = false;
    auto kept = store.messages.after("ben", 0, 10, SIZE_MAX, &InboxBytes, complete);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "first");
    EXPECT_EQ(kept[1].sender, "cid");
    // New messages come after the old ones.
    EXPECT_GT(store.messages.add("ben", "ann", "third", 3).value(), kept[1].id);
}

}  // namespace
