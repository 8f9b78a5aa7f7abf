#pragma once
// Runs loopcraft-cli as scripts do, in a scratch folder of its own per test.
#include "support/GifBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        FDir = std::filesystem::temp_directory_path() /
               ("loopcraft-" + std::string(test->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" +
                test->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::filesystem::path Write(const std::string& name, const testsupport::ByteVector& bytes)
    {
        const std::filesystem::path path = FDir / name;
        testsupport::WriteFile(path.string(), bytes);
        return path;
    }

    // Runs loopcraft-cli with args (a shell word list), capturing its output and exit code;
    // shell commands in before run first in the same shell (limits, say).
    CliRun Cli(const std::string& args, const std::string& before = "")
    {
        const std::filesystem::path out = FDir / "stdout.txt";
        const std::filesystem::path err = FDir / "stderr.txt";
        const std::string command =
            before + std::string(LOOPCRAFT_CLI) + " " + args + " >" + out.string() + " 2>" + err.string();
        const int status = std::system(command.c_str());
        CliRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    std::filesystem::path FDir;
};
