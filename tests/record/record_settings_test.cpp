#include "record/record_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "formats/ini_file.h"
#include "record_test_util.h"

namespace qk::record {
namespace {

using test::CRecordFolder;

// Sets an environment variable for one test and puts the old value back.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~CScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

CRecordSettings FromText(const std::string& text) {
    CIniFile ini;
    ini.OpenText(text);
    return ReadRecordSettings(ini);
}

TEST(RecordSettings, ReadsTheSectionAndDefaultsTheStationToTheHostName) {
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    const CRecordSettings defaults = FromText("[SET]\nName=x\n");
    EXPECT_EQ(defaults.store, "");
    EXPECT_FALSE(defaults.required);
    EXPECT_EQ(defaults.station, host);
    EXPECT_EQ(defaults.operatorName, "");

    const CRecordSettings s = FromText(
        "[RECORD]\nStore=postgresql://db.line/qk\nRequired=1\nStation=bench 3\nOperator=Li\n");
    EXPECT_EQ(s.store, "postgresql://db.line/qk");
    EXPECT_TRUE(s.required);
    EXPECT_EQ(s.station, "bench 3");
    EXPECT_EQ(s.operatorName, "Li");
}

TEST(RecordSettings, CommandLineOverridesEnvironmentOverridesFile) {
    struct Case {
        const char* name;
        const char* environment;
        std::string commandStore;
        std::string commandOperator;
        std::string store;
        std::string operatorName;
    };
    const Case cases[] = {
        {"file only", nullptr, "", "", "/from/file.sqlite", "file op"},
        {"empty environment keeps the file", "", "", "", "/from/file.sqlite", "file op"},
        {"environment", "/from/env.sqlite", "", "", "/from/env.sqlite", "file op"},
        {"command line", "/from/env.sqlite", "/from/cli.sqlite", "Zhang", "/from/cli.sqlite",
         "Zhang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordSettings s = FromText("[RECORD]\nStore=/from/file.sqlite\nOperator=file op\n");
        ApplyRecordOverrides(s, c.environment, c.commandStore, c.commandOperator);
        EXPECT_EQ(s.store, c.store);
        EXPECT_EQ(s.operatorName, c.operatorName);
    }
}

TEST(RecordSettings, APasswordInAUrlIsNeverShown) {
    struct Case {
        std::string store;
        std::string shown;
    };
    const Case cases[] = {
        {"postgresql://qk:s3cr@t@db.line:5432/qk", "postgresql://qk:***@db.line:5432/qk"},
        {"postgres://qk:pw@db/qk?sslmode=require", "postgres://qk:***@db/qk?sslmode=require"},
        {"postgresql://qk@db/qk", "postgresql://qk@db/qk"},
        {"postgresql:///qk?host=/run/pg&password=pw&user=qk",
         "postgresql:///qk?host=/run/pg&password=***&user=qk"},
        {"postgresql://u:a@db/qk?password=b", "postgresql://u:***@db/qk?password=***"},
        {"/srv/record.sqlite", "/srv/record.sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        CRecordSettings s;
        s.store = c.store;
        EXPECT_EQ(DescribeStore(s), c.shown);
    }
    CRecordFolder folder;
    CScopedEnv xdg("XDG_DATA_HOME", folder.path().c_str());
    CRecordSettings s;
    s.store = "postgresql://qk:hunter2@/qk?host=/nonexistent-qk-folder";
    s.required = true;
    std::string error;
    auto store = OpenRecordStore(s, error);
    ASSERT_TRUE(store) << error;
    EXPECT_FALSE(store->Ready(error));
    EXPECT_NE(error.find("cannot reach the line record database"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
}

TEST(RecordSettings, TheDefaultFileLivesInTheUsersDataFolder) {
    CRecordFolder folder;
    {
        CScopedEnv xdg("XDG_DATA_HOME", (folder / "data").c_str());
        EXPECT_EQ(DefaultRecordFile(), folder / "data" / "qk-programmer" / "record.sqlite");
        std::string error;
        auto store = OpenRecordStore(CRecordSettings{}, error);
        ASSERT_TRUE(store) << error;
        EXPECT_TRUE(std::filesystem::exists(DefaultRecordFile()));
    }
    CScopedEnv xdg("XDG_DATA_HOME", "relative/is/ignored");
    CScopedEnv home("HOME", folder.path().c_str());
    EXPECT_EQ(DefaultRecordFile(), folder / ".local" / "share" / "qk-programmer" / "record.sqlite");
    CScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(DefaultRecordFile(), std::filesystem::path());
    std::string error;
    EXPECT_FALSE(OpenRecordStore(CRecordSettings{}, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qk::record
