// The test kit's platform fakes: what they record, what they answer, and the
// callbacks they let a test fire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace {

TEST(FakePlatform, TableHoldsEveryFakeInItsEntry) {
    vtest::fake_platform p;
    zor_platform_table t = p.table();
    // Slots 0 to 12 of the table hold the fakes in a fixed order. Slots 8 and 13 have none, and
    // neither does index -1.
    EXPECT_EQ(&p.file, t.entry(0));
    EXPECT_EQ(&p.font, t.entry(1));
    EXPECT_EQ(&p.name, t.entry(2));
    EXPECT_EQ(&p.audio, t.entry(3));
    EXPECT_EQ(&p.input, t.entry(4));
    EXPECT_EQ(&p.notify, t.entry(6));
    EXPECT_EQ(&p.system, t.entry(7));
    EXPECT_EQ(nullptr, t.entry(8));
    EXPECT_EQ(&p.locate, t.entry(9));
    EXPECT_EQ(&p.kchain, t.entry(10));
    EXPECT_EQ(&p.render, t.entry(11));
    EXPECT_EQ(&p.market, t.entry(12));
    EXPECT_EQ(nullptr, t.entry(13));
    EXPECT_EQ(nullptr, t.entry(-1));
    EXPECT_EQ(&p.bitmap_fake, t.entry(5));
    // complete() holds even though slot 8 is empty. Nulling the render member alone makes it
    // false.
    EXPECT_TRUE(t.complete());
    t.render = nullptr;
    EXPECT_FALSE(t.complete());
}

TEST(FakePlatform, RecordsArgumentsAndAnswersWhatTheTestSet) {
    vtest::fake_file_interface f;
    // An unanswered call returns 0. answer() sets what every later call of that name returns.
    EXPECT_EQ(0, f.length_file("/document/a"));
    f.answer("length_file", 42);
    EXPECT_EQ(42, f.length_file("/document/b"));
    EXPECT_EQ(1, f.is_valid());
    f.copy_file("/document/a", "/cache/a");
    // is_valid is recorded too, so the calls are length_file, length_file, is_valid and copy_file,
    // in call order.
    ASSERT_EQ(4u, f.calls().size());
    EXPECT_EQ("length_file(/document/b)", f.calls()[1].text());
    EXPECT_EQ("copy_file(/document/a, /cache/a)", f.calls()[3].text());
    EXPECT_EQ(2, f.count("length_file"));
    // last() of a name never called is null.
    EXPECT_EQ(nullptr, f.last("move_file"));
}

// user points to the test's vector; each completion appends "host:status:address count".
void resolved(int status, const zorcstringref& host, const zor_array<zor_ipv4>& addresses, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(vtest::std_string(host) + ":" + std::to_string(status) +
                                                           ":" + std::to_string(addresses.get_count()));
}

TEST(FakePlatform, NameLookupsCompleteInOrderWhenTheTestSaysSo) {
    vtest::fake_name_interface n;
    std::vector<std::string> seen;
    EXPECT_FALSE(n.resolving());
    // resolvename queues the lookup and returns 0. The callback runs only when the test calls
    // complete_next.
    EXPECT_EQ(0, n.resolvename("a.test", &resolved, &seen));
    EXPECT_EQ(0, n.resolvename("b.test", &resolved, &seen));
    EXPECT_TRUE(n.resolving());
    zor_array<zor_ipv4> one;
    one.append(zor_ipv4());
    // Lookups complete first in, first out. complete_next returns false once none is pending.
    EXPECT_TRUE(n.complete_next(0, one));
    EXPECT_TRUE(n.complete_next(-1, zor_array<zor_ipv4>()));
    EXPECT_FALSE(n.complete_next(0, one));
    EXPECT_EQ((std::vector<std::string>{"a.test:0:1", "b.test:-1:0"}), seen);
    n.answer("resolvename", -2);
    // An answered failure is returned without queuing anything, so nothing is left pending.
    EXPECT_EQ(-2, n.resolvename("a.test", &resolved, &seen));
    EXPECT_EQ(0, n.pending_count());
}

TEST(FakePlatform, AudioObjectsAreDistinctAndCounted) {
    vtest::fake_audio_interface a;
    zor_audio_buffer_pin* b = a.buffer_create("/resource/a.wav");
    zor_audio_player_pin* p1 = a.player_create(b);
    zor_audio_player_pin* p2 = a.player_create(b);
    EXPECT_NE(p1, p2);
    // A null buffer gives no player and is not counted.
    EXPECT_EQ(nullptr, a.player_create(nullptr));
    EXPECT_EQ(1, a.buffer_count());
    EXPECT_EQ(2, a.player_count());
    a.player_play(p1, true);
    // Only the player that was played reports playing.
    EXPECT_EQ(1, a.is_playing(p1));
    EXPECT_EQ(0, a.is_playing(p2));
    zorcstring path;
    // buffer_path returns 0 and the create path for a known buffer, and 1 for null.
    EXPECT_EQ(0, a.buffer_path(b, path));
    EXPECT_EQ("/resource/a.wav", vtest::std_string(path));
    EXPECT_EQ(1, a.buffer_path(nullptr, path));
    a.player_release(p1);
    EXPECT_EQ(1, a.player_count());
}

TEST(FakePlatform, AppRecordsHooksInOrder) {
    vtest::fake_app app;
    // Only on_create is answered; on_init keeps the default 0.
    app.answer("on_create", 3);
    zor_app_interface* i = &app;
    EXPECT_EQ(3, i->on_create());
    EXPECT_EQ(0, i->on_init(zor_platform_table()));
    i->on_tick(0.5f, 0.25f);
    EXPECT_EQ((std::vector<std::string>{"on_create", "on_init", "on_tick"}), app.ops());
    // Arguments are kept as text, the floats printed as 0.5 and 0.25.
    EXPECT_EQ((std::vector<std::string>{"0.5", "0.25"}), app.last_args("on_tick"));
}

TEST(FakePlatform, NotifyListsTheScheduledMessages) {
    vtest::fake_notify_interface n;
    zor_notify_native_message m;
    m.key = "daily";
    m.body = "come back";
    // native_list hands back whatever the test put in scheduled.
    n.scheduled.push_back(m);
    zor_array<zor_notify_native_message> out;
    EXPECT_EQ(0, n.native_list(out));
    ASSERT_EQ(1, out.get_count());
    EXPECT_EQ("come back", vtest::std_string(out[0].body));
}

}  // namespace

namespace {

TEST(FakePlatform, FilesAndKeychainKeepWhatIsWritten) {
    vtest::fake_file_interface f;
    zor_buffer bytes("abc", 3);
    // save_file returns the bytes stored. An empty buffer is refused with -1 and is not kept.
    EXPECT_EQ(3, f.save_file("/document/configure", bytes));
    EXPECT_EQ(-1, f.save_file("/document/empty", zor_buffer("", 0)));
    EXPECT_EQ("abc", f.files["/document/configure"]);
    zor_buffer back;
    EXPECT_EQ(3, f.load_file("/document/configure", back));
    EXPECT_EQ(0, memcmp(back.get_data(), "abc", 3));
    EXPECT_EQ(-1, f.load_file("/document/missing", back));
    // The injected -1 is returned, the stored bytes stay "abc", and the call's path and size are
    // still recorded.
    f.answer("save_file", -1);  // an injected failure
    EXPECT_EQ(-1, f.save_file("/document/configure", zor_buffer("xyz", 3)));
    EXPECT_EQ("abc", f.files["/document/configure"]);
    EXPECT_EQ((std::vector<std::string>{"/document/configure", "3"}), f.last_args("save_file"));

    vtest::fake_kchain_interface k;
    // set refuses a null buffer. After del the key is gone, so get fails, and deleting an empty
    // key fails.
    EXPECT_EQ(-1, k.set("id", nullptr));
    EXPECT_EQ(0, k.set("id", &bytes));
    zor_buffer got;
    EXPECT_EQ(0, k.get("id", got));
    EXPECT_EQ(3, got.get_size());
    EXPECT_EQ(0, k.del("id"));
    EXPECT_EQ(-1, k.get("id", got));
    EXPECT_EQ(-1, k.del(""));
}

}  // namespace

namespace {

TEST(FakePlatform, BitmapDecodesWhatTheTestListed) {
    vtest::fake_bitmap_interface b;
    const uint8_t red[4] = {255, 0, 0, 255};
    zor_usize one;
    one.w = one.h = 1;
    b.images["/resource/red.png"] = zor_bitmap(one, 1, red, 4, ZOR_BUFFER_COPY);
    zor_bitmap got = b.decode_file("/resource/red.png");
    EXPECT_EQ(1, got.get_width());
    EXPECT_EQ(255, got.get_pixels().get_data()[0]);
    // A path not listed in images and any decode_buffer give a bitmap with null pixels, yet each
    // call is still recorded in ops.
    EXPECT_TRUE(b.decode_file("/resource/missing.png").get_pixels().is_null());
    EXPECT_TRUE(b.decode_buffer(zor_buffer("png?", 4)).get_pixels().is_null());
    EXPECT_EQ((std::vector<std::string>{"decode_file", "decode_file", "decode_buffer"}), b.ops());
}

}  // namespace
