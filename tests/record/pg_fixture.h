// One private PostgreSQL server for a test suite, and fresh databases on it.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <memory>
#include <string>

#include "pg_test_server.h"

namespace qk::test {

class PgSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new CPgTestServer();
        if (!server_->Start(startError_)) startError_ = "no test server: " + startError_;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (CPgTestServer::BinFolder().empty()) {
            GTEST_SKIP() << "no PostgreSQL server binaries under /usr/lib/postgresql/*/bin "
                            "(Debian package postgresql, scripts/deps)";
        }
        ASSERT_TRUE(startError_.empty()) << startError_;
    }

    // The URL of a new, empty database on the suite's server.
    static std::string FreshDatabase() {
        static std::atomic<int> count{0};
        const std::string name = "t" + std::to_string(++count);
        PGconn* conn = PQconnectdb(server_->Url().c_str());
        PGresult* result = PQexec(conn, ("CREATE DATABASE " + name).c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
        PQclear(result);
        PQfinish(conn);
        const std::string url = server_->Url();
        return url.substr(0, url.find("/postgres?")) + "/" + name + url.substr(url.find('?'));
    }

    // Runs SQL straight on a database (set-up and checks the store offers no call for).
    static bool Sql(const std::string& url, const std::string& sql) {
        PGconn* conn = PQconnectdb(url.c_str());
        PGresult* result = PQexec(conn, sql.c_str());
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        PQfinish(conn);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    static CPgTestServer* server_;
    static std::string startError_;
};

inline CPgTestServer* PgSuite::server_ = nullptr;
inline std::string PgSuite::startError_;

}  // namespace qk::test
