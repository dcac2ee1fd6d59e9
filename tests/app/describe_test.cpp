// `zennickctl --describe`: the command table as data, read from the same entries the dispatcher
// reads arguments with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/dispatch.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::run_ctl;
using testing_support::TempDir;

json described() {
  auto run = run_ctl({"--describe"}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  return json::parse(run.out);
}

// Every record a kind names, and the kinds of its members, in turn.
void named_records(const json& kind, std::set<std::string>& out) {
  if (kind.is_string()) return;
  if (kind.contains("record")) out.insert(kind["record"].get<std::string>());
  for (const char* inner : {"optional", "list"}) {
    if (kind.contains(inner)) named_records(kind[inner], out);
  }
}

TEST(Describe, ListsEveryCommandAndEveryRecordTheirShapesName) {
  const json d = described();
  std::vector<std::string> names;
  std::set<std::string> named;
  for (const json& c : d["commands"]) {
    names.push_back(c["name"]);
    named_records(c["result"], named);
    for (const json& a : c["args"]) named_records(a["kind"], named);
  }
  EXPECT_EQ(names,
            std::vector<std::string>(app::command_names().begin(), app::command_names().end()));
  std::set<std::string> records;
  for (const auto& record : d["records"].items()) {
    records.insert(record.key());
    for (const json& m : record.value()) named_records(m["kind"], named);
  }
  EXPECT_EQ(named, records);

  const json& type = d["records"]["CertType"];
  EXPECT_EQ(type[4],
            (json{{"name", "fields"}, {"kind", {{"list", {{"record", "CertFieldDef"}}}}}}));
  const json& list_certs = d["commands"][4];
  EXPECT_EQ(list_certs["args"][0],
            (json{{"name", "typeId"}, {"kind", "text"}, {"required", false}}));
  EXPECT_EQ(list_certs["result"], (json{{"list", {{"record", "CertInstance"}}}}));
}

// The arguments described are the ones the dispatcher reads: a call without any is refused for
// the first one the description requires (read in order, the first bad key is the answer).
TEST(Describe, TheDispatcherAsksForTheArgumentsDescribed) {
  const json d = described();
  TempDir data;
  CtlSession ctl(data.path());
  int asked = 0;
  for (const json& c : d["commands"]) {
    if (c["args"].empty() || !c["args"][0]["required"].get<bool>()) continue;
    const std::string name = c["name"];
    const std::string arg = c["args"][0]["name"];
    EXPECT_EQ(ctl.call(name), (json{{"error", "invalid args `" + arg + "` for command `" + name +
                                                  "`: missing required key"},
                                    {"kind", "invalid_args"}}));
    ++asked;
  }
  EXPECT_GT(asked, 20);
}

}  // namespace
