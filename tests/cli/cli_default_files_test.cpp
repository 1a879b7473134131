// The files of Newtonian runs stay byte for byte what they have always been, also
// with the later options (the table, stop conditions that are not met) switched on:
// SHA-256 digests of the files written by the program before those options existed.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "support/cli_process.h"

namespace {

using namespace cli_test;

std::map<std::string, std::string> digests(const fs::path& folder)
{
    std::map<std::string, std::string> d;
    const std::string cmd = "cd '" + folder.string() + "' && sha256sum 1_*.txt 1_*.plt";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return d;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        std::string s(line);
        if (s.size() > 67) d[s.substr(66, s.size() - 67)] = s.substr(0, 64);
    }
    ::pclose(p);
    return d;
}

const std::map<std::string, std::string> kDefault = {
    {"1_coor.txt", "23a7b915d1156faf7ba8b8521c2d9ea2ff9efca6c0bce06b0dc73dc4abd3fa5e"},
    {"1_errorout.txt", "1f8e322d58ae41350d9d2d486a5f77671cc0a27c840950db1ff89bd08df8a7f0"},
    {"1_gnuplotdata_RadialV1&V3.plt", "b32240a4d8c3ccefdc145814563cdfa698d437e742a8fc2f0827b069508dcbbd"},
    {"1_gnuplotdata_axes.plt", "65877b50c5beb172b65ed5d62a7adfb9947fd6b5f20a6053ef8de2f8ff39fbce"},
    {"1_gnuplotdata_ecce.plt", "754dda97c2df1606d9d12019772f65627e5b74a6d83409f74ea4053dc6aca406"},
    {"1_gnuplotdata_incl.plt", "fd55888e92c862304a993494615fdc1723fdd558cdb618fe1fc2723f41f132aa"},
    {"1_gnuplotdata_orbits.plt", "c9df48d645ce8bb3123b53a45a3ac57210a8ac15958f1788ed285d219b120eb9"},
    {"1_inputdata.txt", "b666dfcc1b8c8f506523a5028290459e8867edd321a7771797773375bd77f5e7"},
    {"1_taei.txt", "6c5bc129b8618674015ec51d0d47d200a1184069179dd13370b99d3d25877039"},
};

std::map<std::string, std::string> eccentric()
{
    auto d = kDefault;
    d["1_coor.txt"] = "42798db398f124d7b80a528f1ee205a1dd2a4323a7768cd303b2d19dc7809b0f";
    d["1_errorout.txt"] = "a1d93471b8004f7f65504815681a4cfd7944c270201f1428c46276151d777dbe";
    d["1_inputdata.txt"] = "dc8dabcc99c0f4ed11cd8f4e8578d668c229dc73144d75f6f9cb27174e773018";
    d["1_taei.txt"] = "41fb886f42abe40ead8244e07b62fd3073b8297006c1cb8759e169b13f0c3b03";
    return d;
}

TEST(DefaultFiles, NewtonianFilesAreByteIdenticalToTheSpecifiedProgram)
{
    const std::vector<std::string> e99 = {"--ecc1", "0.99", "--Tmax", "10", "--Ist", "7"};
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> expected;
    } cases[] = {
        {{}, kDefault},
        {{"--table", "csv", "--radius1", "0.001", "--stop-ecc-in", "0.9999", "--max-seconds", "1000"},
         kDefault},
        {e99, eccentric()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto args = c.args;
        args.insert(args.end(), {"--stamp", "1", "--quiet"});
        const Outcome o = run_cli(args, dir.path());
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(digests(dir.path()), c.expected) << (c.args.empty() ? "default" : c.args[0]);
    }
}

}  // namespace
