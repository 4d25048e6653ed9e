// browser/server_test.cpp: answering request lines, routing DevTools messages, and what
// addresses an agent may open.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "browser/browser.h"
#include "browser/cdp.h"
#include "browser/server.h"
#include "browser/remote.h"
#include "catalogue/commands.h"

namespace nurel::browser {
namespace {

Json echo(const std::string& method, const Json& params) {
  if (method == "fail") throw Failure("it failed\nafter one action");
  return {{"method", method}, {"params", params}};
}

TEST(Respond, AnswersEachRequestWithItsOwnID) {
  EXPECT_EQ(respond(echo, R"({"id":7,"method":"tabs"})"),
            "{\"id\":7,\"result\":{\"method\":\"tabs\",\"params\":{}}}\n");
  EXPECT_EQ(respond(echo, R"({"id":"x","method":"open","params":{"url":"a"}})" "\r"),
            "{\"id\":\"x\",\"result\":{\"method\":\"open\",\"params\":{\"url\":\"a\"}}}\n");
  EXPECT_EQ(respond(echo, R"({"id":null,"method":"fail"})"),
            "{\"error\":\"it failed\\nafter one action\",\"id\":null}\n");
}

TEST(Respond, LinesWithoutAnIDGoUnanswered) {
  for (const char* line : {"", "   ", "not json", "[1,2]", "{\"method\":\"tabs\"}", "{\"id\":1",
                           "\"id\"", "{\"id\":1}{}"})
    EXPECT_EQ(respond(echo, line), std::nullopt) << line;
}

TEST(Respond, ARequestWithoutAMethodSaysSo) {
  for (const char* line : {R"({"id":1})", R"({"id":1,"method":3})", R"({"id":1,"method":""})"})
    EXPECT_EQ(respond(echo, line), "{\"error\":\"the request has no method\",\"id\":1}\n");
}

TEST(Respond, ParametersThatAreNotAnObjectCountAsNone) {
  EXPECT_EQ(respond(echo, R"({"id":1,"method":"m","params":[1]})"),
            "{\"id\":1,\"result\":{\"method\":\"m\",\"params\":{}}}\n");
}

TEST(Address, ABareHostGetsAScheme) {
  EXPECT_EQ(checkedAddress("example.com/a", {}), "https://example.com/a");
  EXPECT_EQ(checkedAddress("  example.com  ", {}), "https://example.com");
  EXPECT_EQ(checkedAddress("localhost:3000/x", {}), "http://localhost:3000/x");
  EXPECT_EQ(checkedAddress("127.0.0.1:8080", {}), "http://127.0.0.1:8080");
  EXPECT_EQ(checkedAddress("app.localhost", {}), "http://app.localhost");
  EXPECT_EQ(checkedAddress("http://example.com", {}), "http://example.com");
  EXPECT_EQ(checkedAddress("data:text/html,<p>hi", {}), "data:text/html,<p>hi");
  EXPECT_EQ(checkedAddress("about:blank", {}), "about:blank");
  EXPECT_THROW(checkedAddress("  ", {}), Failure);
}

TEST(Address, NoFilesWhenTheBrowserIsRemote) {
  std::string why;
  try {
    checkedAddress("file:///etc/hostname", {"/"}, true);
  } catch (const Failure& failure) {
    why = failure.what();
  }
  EXPECT_EQ(why, "won't open file:///etc/hostname: the browser runs on another machine "
                 "(NUREL_CDP_URL), whose files nurel can't check against NUREL_ALLOW_FILES");
  EXPECT_THROW(checkedAddress("view-source:file:///etc/hostname", {"/"}, true), Failure);
  EXPECT_EQ(checkedAddress("example.com", {}, true), "https://example.com");
}

TEST(RemoteBrowser, AddressesAreShownWithoutWhatMayBeASecret) {
  EXPECT_EQ(shownAddress("ws://127.0.0.1:9222/devtools/browser/ab"), "ws://127.0.0.1:9222/devtools/browser/ab");
  EXPECT_EQ(shownAddress("wss://user:pass@pool.example/chrome?token=abc#x"), "wss://…@pool.example/chrome?…");
  EXPECT_EQ(shownAddress("http://host:9222"), "http://host:9222");
  EXPECT_EQ(shownAddress("https://host/?key=1"), "https://host/?…");
  EXPECT_EQ(shownAddress("token:abc"), "token:…");
  EXPECT_EQ(shownAddress("secret-without-scheme-at-all"), "an address without a scheme");
}

TEST(RemoteBrowser, HeadersAreReadOneALineAndABadLineIsNamedNotShown) {
  Settings settings;
  settings.readHeaders("Authorization: Bearer abc:def\r\n\n  X-Pool :  blue  \nEmpty:\n");
  using Header = std::pair<std::string, std::string>;
  EXPECT_EQ(settings.cdpHeaders, (std::vector<Header>{{"Authorization", "Bearer abc:def"},
                                                      {"X-Pool", "blue"}, {"Empty", ""}}));
  EXPECT_EQ(settings.cdpProblem, "");
  for (const char* bad : {"X-Ok: 1\nno colon secret", "Bad Name: secret", ": secret", "A: b\x01c"}) {
    settings.readHeaders(bad);
    EXPECT_EQ(settings.cdpProblem.find("secret"), std::string::npos);
    EXPECT_EQ(settings.cdpProblem.rfind("NUREL_CDP_HEADERS: line ", 0), 0u) << bad;
    EXPECT_TRUE(settings.cdpHeaders.empty());
  }
  settings.readHeaders("X-Ok: 1\nno colon secret");
  EXPECT_EQ(settings.cdpProblem, "NUREL_CDP_HEADERS: line 2 isn't a header (Name: value, one a line)");
}

TEST(Address, FilesOnlyUnderAnAllowedFolder) {
  auto root = std::filesystem::temp_directory_path() / ("nurel-address-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "allowed" / "sub");
  std::ofstream(root / "allowed" / "sub" / "a b.html") << "<p>x";
  std::ofstream(root / "other.html") << "<p>y";
  std::filesystem::create_symlink(root / "other.html", root / "allowed" / "link.html");
  std::vector<std::string> allowed = {(root / "allowed").string()};
  std::string inside = "file://" + (root / "allowed" / "sub" / "a%20b.html").string();
  EXPECT_EQ(checkedAddress(inside, allowed), inside);
  EXPECT_EQ(checkedAddress("file://localhost" + (root / "allowed/sub/a b.html").string(), allowed),
            "file://localhost" + (root / "allowed/sub/a b.html").string());
  auto refused = [&](const std::string& url, const std::vector<std::string>& folders) {
    try {
      checkedAddress(url, folders);
    } catch (const Failure& failure) {
      return std::string(failure.what());
    }
    return std::string("allowed");
  };
  std::string outside = "file://" + (root / "allowed" / ".." / "other.html").string();
  EXPECT_EQ(refused(outside, allowed),
            "won't open " + outside + ": it isn't under a folder of NUREL_ALLOW_FILES");
  std::string linked = "file://" + (root / "allowed" / "link.html").string();
  EXPECT_EQ(refused(linked, allowed),
            "won't open " + linked + ": it isn't under a folder of NUREL_ALLOW_FILES");
  EXPECT_EQ(refused("view-source:" + outside, allowed),
            "won't open " + outside + ": it isn't under a folder of NUREL_ALLOW_FILES");
  EXPECT_EQ(refused("FILE:///etc/passwd", {}).rfind("won't open FILE:///etc/passwd: local files are off", 0), 0u);
  EXPECT_EQ(refused("file://server/share/a.html", allowed),
            "file://server/share/a.html is on another machine: nurel opens only files of this one");
  EXPECT_EQ(refused("file://" + (root / "allowed" / "none.html").string(), allowed),
            "couldn't load file://" + (root / "allowed" / "none.html").string() + ": no such file");
  std::filesystem::remove_all(root);
}

TEST(FirstCharacters, CountsCharactersNotBytes) {
  bool cut = false;
  size_t total = 0;
  EXPECT_EQ(firstCharacters("héllo wörld", 4, cut, total), "héll");
  EXPECT_TRUE(cut);
  EXPECT_EQ(total, 11u);
  EXPECT_EQ(firstCharacters("日本語", 3, cut, total), "日本語");
  EXPECT_FALSE(cut);
  EXPECT_EQ(firstCharacters("", 0, cut, total), "");
  EXPECT_FALSE(cut);
}

// A transport whose other end is the test: what the client sends is kept, and the test hands
// it messages to receive.
class FakeTransport : public Transport {
 public:
  bool send(std::string_view message) override {
    std::lock_guard<std::mutex> guard(lock);
    sent.emplace_back(message);
    changed.notify_all();
    return !ended;
  }
  std::string receive(const std::function<void(std::string_view)>& message) override {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return !inbox.empty() || ended; });
      if (inbox.empty()) return "the fake ended";
      std::string next = std::move(inbox.front());
      inbox.pop_front();
      guard.unlock();
      message(next);
      guard.lock();
    }
  }
  void shut() override { end(); }
  void deliver(std::string message) {
    std::lock_guard<std::mutex> guard(lock);
    inbox.push_back(std::move(message));
    changed.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> guard(lock);
    ended = true;
    changed.notify_all();
  }
  std::string waitSent(size_t index) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return sent.size() > index; });
    return sent[index];
  }

 private:
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> inbox;
  std::vector<std::string> sent;
  bool ended = false;
};

TEST(Cdp, MatchesRepliesToCallsAndHandsOnEventsWithTheirSession) {
  auto owned = std::make_unique<FakeTransport>();
  FakeTransport& fake = *owned;
  std::vector<std::string> events;
  std::mutex eventsLock;
  Cdp cdp(std::move(owned),
          [&](const std::string& method, const Json& params, const std::string& session) {
            std::lock_guard<std::mutex> guard(eventsLock);
            events.push_back(method + " " + params.dump() + " " + session);
          },
          [](const std::string&) {});
  std::thread browser([&] {
    EXPECT_EQ(fake.waitSent(0), R"({"id":1,"method":"Page.navigate","params":{"url":"u"},"sessionId":"S"})");
    fake.deliver(R"({"method":"Page.loadEventFired","params":{"t":1},"sessionId":"S"})");
    fake.deliver("not json");
    fake.deliver(R"({"id":99,"result":{}})");
    fake.deliver(R"({"id":1,"result":{"loaderId":"L"},"sessionId":"S"})");
    EXPECT_EQ(fake.waitSent(1), R"({"id":2,"method":"DOM.nothing","params":{}})");
    fake.deliver(R"({"id":2,"error":{"code":-32000,"message":"No such thing"}})");
  });
  EXPECT_EQ(cdp.call("Page.navigate", {{"url", "u"}}, "S"), Json::parse(R"({"loaderId":"L"})"));
  try {
    cdp.call("DOM.nothing");
    ADD_FAILURE() << "no error";
  } catch (const CdpError& error) {
    EXPECT_STREQ(error.what(), "No such thing");
  }
  browser.join();
  std::lock_guard<std::mutex> guard(eventsLock);
  EXPECT_EQ(events, std::vector<std::string>{"Page.loadEventFired {\"t\":1} S"});
}

TEST(Cdp, CallsInFlightFailWhenTheBrowserGoesAndLaterOnesAtOnce) {
  auto owned = std::make_unique<FakeTransport>();
  FakeTransport& fake = *owned;
  std::string closedWith;
  auto cdp = std::make_unique<Cdp>(
      std::move(owned), [](const std::string&, const Json&, const std::string&) {},
      [&](const std::string& reason) { closedWith = reason; });
  std::thread browser([&] {
    fake.waitSent(0);
    fake.end();
  });
  EXPECT_THROW(cdp->call("Browser.getVersion"), BrowserLost);
  browser.join();
  EXPECT_FALSE(cdp->alive());
  EXPECT_THROW(cdp->call("Browser.getVersion"), BrowserLost);
  cdp.reset();  // joins the reader, which told of the end
  EXPECT_EQ(closedWith, "the fake ended");
}

TEST(Cdp, LoneSurrogatesInAReplyBecomeReplacementCharacters) {
  auto owned = std::make_unique<FakeTransport>();
  FakeTransport& fake = *owned;
  Cdp cdp(std::move(owned), [](const std::string&, const Json&, const std::string&) {},
          [](const std::string&) {});
  std::thread browser([&] {
    fake.waitSent(0);
    // A high one alone, a low one alone, one at the end, a pair, and a backslash before a u.
    fake.deliver(R"({"id":1,"result":{"t":"a\ud800b\udc00c\ud83d\ude00\\ud800\ud83d"}})");
  });
  Json answer = cdp.call("Runtime.evaluate", Json::object(), {}, std::chrono::seconds(10));
  browser.join();
  EXPECT_EQ(answer["t"], "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xf0\x9f\x98\x80\\ud800\xef\xbf\xbd");
}

TEST(Cdp, NoAnswerInTimeIsSaid) {
  Cdp cdp(std::make_unique<FakeTransport>(), [](const std::string&, const Json&, const std::string&) {},
          [](const std::string&) {});
  try {
    cdp.call("Page.reload", Json::object(), {}, std::chrono::milliseconds(50));
    ADD_FAILURE() << "no error";
  } catch (const BrowserLost& error) {
    EXPECT_STREQ(error.what(), "Chromium didn't answer Page.reload in 0 s");
  }
}

TEST(Methods, TheBackEndKnowsEveryMethodNurelSendsAndNoOther) {
  std::vector<std::string> sent;
  for (const Command& command : commands())
    if (command.kind != Command::Kind::local) sent.emplace_back(command.name);
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(Browser::methods(), sent);
}

}  // namespace
}  // namespace nurel::browser
