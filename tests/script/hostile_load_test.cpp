// Hostile load through the program: games that pile up work a frame at a
// time (textures, blur targets, HTTP transfers to a server that never
// answers) run headless as `vantrel` processes watched from outside. Memory
// and descriptors must stay bounded, and the exit must not wait on the
// silent server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loopback.h"
#include "sound_fixtures.h"
#include "testkit.h"
#include "watched_run.h"

namespace {

// Takes whatever a client sends and never answers.
bool hold_silent(int fd) {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    return false;
}

// A game folder with init/init.ios holding `script`.
void write_game(const vtest::temp_dir& game, const std::string& script) {
    ::mkdir(game.file("init").c_str(), 0700);
    vtest::write_file(game.file("init/init.ios"), script);
}

// Freed memory goes back to the system as it would without the sanitizer's
// quarantine (which alone holds up to 256 MB of freed blocks).
std::string small_quarantine() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=16";
}

std::vector<std::string> headless_args(const std::string& game, int frames) {
    return {"--headless", "--resource", game, "--frames", std::to_string(frames), "--frame-ms", "1"};
}

// Runs the game headless for `frames` frames with a small quarantine (and
// the extra environment), killed past 3 GB or 280 s; checks that it ended
// normally, in time, under the ceiling, and that it printed `mark`, where
// the reference resident size is taken. The caller checks the growth.
vtest::watched_result bounded_run(const std::string& game, int frames, const std::string& mark,
                                  std::vector<std::string> env = {}) {
    vtest::temp_dir run;
    vtest::watched_options o;
    o.args = headless_args(game, frames);
    env.push_back(small_quarantine());
    o.env = env;
    o.mark = mark;
    o.deadline_s = 280;
    o.rss_ceiling_kb = 3L << 20;
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    EXPECT_FALSE(r.ceiling_hit) << "resident size passed 3 GB";
    EXPECT_FALSE(r.deadline_hit) << r.out;
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_GT(r.mark_rss_kb, 0) << "no " << mark << " in " << r.out;
    return r;
}

TEST(HostileLoad, ExitDoesNotWaitForTransfersToASilentServer) {
    vtest::clear_proxy_environment();
    vtest::tcp_server quiet(hold_silent);
    vtest::temp_dir game, run;
    write_game(game, R"lua(
local started, frame = 0, 0
engine.on_tick = function()
  frame = frame + 1
  if frame == 20 then io.write("last frame\n") io.flush() end
  if started > 0 then return end
  for i = 1, 50 do
    local r = http.newrequest()
    r.url = os.getenv("QUIET_URL") .. "/" .. i
    r.method = http.method_get
    if http.request(r) then started = started + 1 end
  end
  io.write("started " .. started .. "\n")
end
)lua");
    vtest::watched_options o;
    o.args = headless_args(game.path(), 20);
    o.env = {"QUIET_URL=http://127.0.0.1:" + std::to_string(quiet.port())};
    o.mark = "last frame\n";
    o.deadline_s = 240;
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    EXPECT_FALSE(r.deadline_hit) << "still running after " << r.seconds << " s";
    // Generous (a loaded machine): the close waits at most a few seconds
    // before it cancels what is left; before, 50 such transfers held the
    // exit for minutes.
    ASSERT_GE(r.mark_seconds, 0) << r.out;
    EXPECT_LT(r.seconds - r.mark_seconds, 60) << "the exit took " << r.seconds - r.mark_seconds << " s";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("started 50"), std::string::npos) << r.out;
    EXPECT_GE(quiet.accepted(), 5);
}

// Texture and blur loops: each frame makes a large texture (or blurs one
// into a new target) and drops it. Without collectgarbage the collector must
// still free them, so the resident size stays flat from frame 100 to 500
// (it grows by a few MB there when they are freed).
struct drop_case {
    const char* name;
    const char* make;  // Lua expression of one frame's dropped texture
};

class DropLoop : public ::testing::TestWithParam<drop_case> {};

TEST_P(DropLoop, MemoryStaysFlatOverFourHundredFrames) {
    vtest::temp_dir game;
    write_game(game, std::string(R"lua(
local frame = 0
local src = texture.create(size.create(256, 256))
local blur = filters.create()
blur:append(filters.filter_gaussian_blur, 4, 2)
engine.on_tick = function()
  frame = frame + 1
  local t = )lua") + GetParam().make + R"lua(
  if not t then io.write("FAIL no texture at frame " .. frame .. "\n") end
  if frame == 100 then io.write("frame 100\n") io.flush() end
  if frame == 500 then io.write("frame 500\n") io.flush() end
end
)lua");
    const vtest::watched_result r = bounded_run(game.path(), 501, "frame 100\n");
    EXPECT_NE(r.out.find("frame 500"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    // Flat: some collector slack (a few textures) and allocator caches,
    // well below what 400 kept textures take (0.4 GB of 512 x 512 ones,
    // 0.1 GB of blurred 256 x 256 ones).
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 50L << 10)
        << "at frame 100: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB";
}

INSTANTIATE_TEST_SUITE_P(
    Textures, DropLoop,
    ::testing::Values(drop_case{"texture", "texture.create(size.create(512, 512))"},
                      drop_case{"blur", "blur:process(src, filters.target_new_texture)"},
                      drop_case{"blur_extended", "blur:process(src, filters.target_ext_texture)"}),
    [](const ::testing::TestParamInfo<drop_case>& i) { return std::string(i.param.name); });

// Score texts made, drawn once and dropped every frame, never a
// collectgarbage: what a drawn text holds outside the Lua heap (its laid-out
// and kept quads) must step the collector as a texture's pixels do, so the
// heap the collector counts and the resident size level off instead of
// growing with the collector's pause. Without the tick's step, the heap's
// peaks grew from 7.6 MB (frames 1,000 to 2,000) to 25 MB (frames 5,000 to
// 6,000) and the resident size by 40 MB; with it the heap stays near 0.2 MB.
// The growth goes by frames, not seconds: as large on any machine.
TEST(HostileLoad, TextsMadeAndDroppedEveryFrameLevelOff) {
    vtest::temp_dir game;
    write_game(game, R"lua(
local box
local frame, early, late = 0, 0, 0
engine.on_tick = function()
  frame = frame + 1
  if box then drawable.root():remove_child(box) end
  box = drawable.create_container()
  for i = 1, 2 do
    local t = drawable.create_textual("score " .. (frame * 2 + i), "DejaVu Sans Bold", 18, 0xffffffff)
    if not t then io.write("FAIL no text at frame " .. frame .. "\n") return end
    t.y = i * 24
    box:append_child(t)
  end
  drawable.root():append_child(box)
  local kb = collectgarbage("count")
  if frame > 1000 and frame <= 2000 and kb > early then early = kb end
  if frame > 5000 and kb > late then late = kb end
  if frame == 1000 then io.write("frame 1000\n") io.flush() end
  if frame == 6000 then io.write(string.format("heap peaks %d %d kB\n", early, late)) io.flush() end
end
)lua");
    const vtest::watched_result r = bounded_run(game.path(), 6000, "frame 1000\n");
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    long early = 0, late = 0;
    const size_t at = r.out.find("heap peaks ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "heap peaks %ld %ld", &early, &late), 2) << r.out;
    ASSERT_GT(early, 0);
    // Level: the last 1,000 frames' peak within a quarter (and 2 MB of
    // collector slack) of the peak of frames 1,000 to 2,000.
    EXPECT_LT(late, early + early / 4 + 2048) << r.out;
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 32L << 10)
        << "at frame 1000: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB; " << r.seconds << " s";
}

// What a node holds outside the Lua heap weighs on the collector while the
// script owns it, and is taken back when the node is dropped: 100 nodes of
// each kind on stage for two frames, the heap counted after full
// collections. Before, an emitter (its texture and particles) and a text box
// (its units) weighed 88 bytes each, as a rectangle that holds nothing
// does, and a text 3 kB (its laid-out quads, not the kept ones).
TEST(HostileLoad, NodesWeighWhatTheyHoldOutsideTheHeap) {
    vtest::temp_dir game, run;
    ::mkdir(game.file("fx").c_str(), 0700);
    for (const char* name : {"fountain.kvo", "spark.tex"})
        vtest::write_file(game.file(std::string("fx/") + name),
                          vtest::read_file(vtest::source_dir() + "/tests/script/shots/particles/fx/" + name));
    write_game(game, R"lua(
local makers = {
  rectangle = function(i) return drawable.create_rectangle(0, i, 20, 10, 0, 0xFF3060C0) end,
  text = function(i) return drawable.create_textual("weight of a score text " .. i, "DejaVu Sans", 14, 0xffffffff) end,
  emitter = function() return drawable.create_particle("/resource/fx/fountain.kvo", "/resource/fx/spark.tex", 0) end,
  textbox = function(i) return drawable.create_textbox("a text box holding forty characters " .. i, false, 0, false, 0, nil) end,
}
local order = {"rectangle", "text", "emitter", "textbox"}
local frame, base, nodes, k = 0, 0, nil, 1
local function full() collectgarbage("collect") collectgarbage("collect") return collectgarbage("count") end
engine.on_tick = function()
  frame = frame + 1
  local kind = order[k]
  if not kind then return end
  local step = frame % 4
  if step == 1 then
    base = full()
    nodes = drawable.create_container()
    for i = 1, 100 do nodes:append_child(makers[kind](i)) end
    drawable.root():append_child(nodes)
  elseif step == 3 then
    io.write(string.format("%s held %d\n", kind, math.floor((full() - base) * 1024 / 100)))
    drawable.root():remove_child(nodes)
    nodes = nil
  elseif step == 0 then
    io.write(string.format("%s left %d\n", kind, math.floor((full() - base) * 1024)))
    k = k + 1
  end
end
)lua");
    vtest::watched_options o;
    o.args = headless_args(game.path(), 20);
    o.deadline_s = 120;
    const vtest::watched_result r = vtest::watched_run(run.path(), o);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const auto number = [&](const std::string& label) {
        const size_t at = r.out.find(label + " ");
        return at == std::string::npos ? -1L : std::atol(r.out.c_str() + at + label.size() + 1);
    };
    struct weight {
        const char* kind;
        long least, most;  // bytes a node, as counted
    };
    // A rectangle's script object alone; a text's quads laid out and kept
    // (with the render thread's copy); an emitter's texture and particle
    // array; a text box's units, one a character.
    for (const weight& w : {weight{"rectangle", 0, 512}, weight{"text", 6144, 1L << 20},
                            weight{"emitter", 2048, 1L << 20}, weight{"textbox", 4096, 1L << 20}}) {
        const long held = number(std::string(w.kind) + " held"), left = number(std::string(w.kind) + " left");
        EXPECT_GE(held, w.least) << w.kind << "\n" << r.out;
        EXPECT_LE(held, w.most) << w.kind << "\n" << r.out;
        // Dropped, the nodes weigh nothing (a few kB of collector slack).
        EXPECT_GE(left, 0) << w.kind << "\n" << r.out;
        EXPECT_LT(left, 16 << 10) << w.kind << "\n" << r.out;
    }
}

// A font whose em is patched from 2048 units to 16: every outline and line
// height is 128 times its size. Texts in it stay within bounds (glyphs
// past a few em squares are left out, lines keep a sane height), never
// rasterised at thousands of pixels a glyph.
TEST(HostileLoad, AFontWithAHugeScaleIsBounded) {
    std::string ttf = vtest::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_GT(ttf.size(), 12u);
    const auto u16 = [&](size_t at) { return unsigned(uint8_t(ttf[at])) << 8 | uint8_t(ttf[at + 1]); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    size_t head = 0;
    for (unsigned i = 0, n = u16(4); i < n; ++i)
        if (ttf.compare(12 + 16 * i, 4, "head") == 0) head = u32(12 + 16 * i + 8);
    ASSERT_GT(head, 0u);
    ASSERT_EQ(2048u, u16(head + 18));
    ttf[head + 18] = 0;
    ttf[head + 19] = 16;
    vtest::temp_dir game;
    vtest::write_file(game.file("bomb.ttf"), ttf);
    write_game(game, R"lua(
io.write("append " .. font.append_font("Bomb", "/resource/bomb.ttf") .. "\n")
local root = drawable.root()
local frame, texts = 0, {}
engine.on_tick = function()
  frame = frame + 1
  if frame == 2 then io.write("frame 2\n") io.flush() end
  if frame < 3 or frame > 7 then return end
  -- Frames 3 to 7: texts of many characters at growing sizes, kept shown.
  local chars = {}
  for i = 1, 60 do chars[i] = string.char(33 + (frame * 7 + i) % 90) end
  local t = drawable.create_textual(table.concat(chars), "Bomb", ({12, 32, 64, 128, 200})[frame - 2], 0xFFFFFFFF)
  if t then root:append_child(t) texts[#texts + 1] = t end
  if frame == 7 then io.write("texts " .. #texts .. "\n") io.flush() end
end
)lua");
    vtest::pin_test_fonts();
    const vtest::watched_result r = bounded_run(game.path(), 12, "frame 2\n");
    EXPECT_NE(r.out.find("append 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("texts 5\n"), std::string::npos) << r.out;
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 300L << 10)
        << "at frame 2: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB";
}

// Thirty copies of a long silent FLAC (small files, 32 MB each decoded):
// the process's budget for decoded sound lets some load and refuses the
// rest with a clear message, and memory stays within the budget.
TEST(HostileLoad, DecodedSoundHasAProcessBudget) {
    vtest::temp_dir game;
    vtest::tone_spec spec;
    spec.channels = 2;
    spec.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    spec.seconds = 180;
    spec.amplitude = 0;
    ASSERT_TRUE(vtest::write_tone(game.file("s1.flac"), spec));
    const std::string flac = vtest::read_file(game.file("s1.flac"));
    ASSERT_LT(flac.size(), 2u << 20);
    for (int i = 2; i <= 30; ++i) vtest::write_file(game.file("s" + std::to_string(i) + ".flac"), flac);
    write_game(game, R"lua(
io.write("start\n") io.flush()
local held, loaded = {}, 0
for i = 1, 30 do
  held[i] = audio.buffer_create("/resource/s" .. i .. ".flac")
  if held[i] then loaded = loaded + 1 end
end
io.write("loaded " .. loaded .. "\n")
engine.on_tick = function() end
)lua");
    const vtest::watched_result r = bounded_run(game.path(), 2, "start\n", {"ALSOFT_DRIVERS=null"});
    // 256 MiB hold eight of them (31.75 MB each).
    EXPECT_NE(r.out.find("loaded 8\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("decoded sound budget of 256 MiB used up"), std::string::npos) << r.err.substr(0, 4000);
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 560L << 10)
        << "at the start: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB";
}

// The game png_chunk_bomb loads a 66-byte PNG whose text chunk declares 551
// million bytes: refused before libpng allocates for it (it took 640 MB and
// seconds of work before).
TEST(HostileLoad, APngChunkLongerThanItsFileTakesNoMemory) {
    const vtest::watched_result r =
        bounded_run(vtest::source_dir() + "/tests/script/games/png_chunk_bomb", 2, "loading\n");
    EXPECT_NE(r.out.find("2 passed, 0 failed"), std::string::npos) << r.out;
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 64L << 10)
        << "before the load: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB";
}


// PNG files written here: chunks with their CRC around a zlib stream.
void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift);
}

std::string png_chunk(const char* type, const std::string& data) {
    std::string c;
    put32(c, uint32_t(data.size()));
    c += type;
    c += data;
    put32(c, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4))));
    return c;
}

std::string png_file(uint32_t w, uint32_t h, char depth, char colour, char interlace, const std::string& zlib_data) {
    std::string ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr += {depth, colour, 0, 0, interlace};
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += png_chunk("IHDR", ihdr);
    // The image data in chunks of at most 1 MB.
    for (size_t at = 0; at < zlib_data.size(); at += 1 << 20) png += png_chunk("IDAT", zlib_data.substr(at, 1 << 20));
    return png + png_chunk("IEND", "");
}

// Deflates `in` into `out` with the flush given.
void deflate_into(z_stream& z, const std::string& in, int flush, std::string& out) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    char buf[1 << 16];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
}

// The rows of a 16 x 16 RGBA image of one colour (opaque orange), as PNG
// filters them (a filter byte a row), Adam7's seven passes when interlaced.
std::string orange_rows(bool interlaced) {
    const std::string pixel("\xff\x80\x00\xff", 4);
    std::string rows;
    const auto add = [&](int width, int height) {
        for (int y = 0; y < height; ++y) {
            rows += '\0';
            for (int x = 0; x < width; ++x) rows += pixel;
        }
    };
    if (!interlaced) {
        add(16, 16);
        return rows;
    }
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : pass) add((16 - p[0] + p[2] - 1) / p[2], (16 - p[1] + p[3] - 1) / p[3]);
    return rows;
}

// A 16 x 16 image whose compressed stream goes on after the image's rows
// with 4 GiB of zeros (a file of about 4 MB: each 64 MiB of zeros deflates
// to the same few kB, repeated; the checksum is the whole stream's).
std::string png_with_4gib_after_its_image(bool interlaced) {
    const std::string rows = orange_rows(interlaced);
    const std::string zeros(64 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
    std::string stream, block, end;
    deflate_into(z, rows, Z_FULL_FLUSH, stream);
    deflate_into(z, zeros, Z_FULL_FLUSH, block);
    deflate_into(z, "", Z_FINISH, end);
    deflateEnd(&z);
    uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()), uInt(rows.size()));
    const uLong zeros_check =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    for (int i = 0; i < 64; ++i) {
        stream += block;
        check = adler32_combine(check, zeros_check, z_off_t(zeros.size()));
    }
    stream += end.substr(0, end.size() - 4);
    put32(stream, uint32_t(check));
    return png_file(16, 16, 8, 6, interlaced ? 1 : 0, stream);
}

// Pictures whose compressed data goes on after the image: the read stops
// at the image's last row, where libpng would inflate all of it (4 GiB, 5 s
// of work) to check the stream's end. Each file loads (its image is whole)
// using a small part of what inflating the rest costs, on the process's
// CPU clock around the load.
TEST(HostileLoad, APngReadStopsAtTheEndOfItsImage) {
    vtest::temp_dir game;
    ::mkdir(game.file("images").c_str(), 0700);
    vtest::write_file(game.file("images/straight.png"), png_with_4gib_after_its_image(false));
    vtest::write_file(game.file("images/interlaced.png"), png_with_4gib_after_its_image(true));
    // Loaded once the program runs its frames (its start's work done).
    write_game(game, R"lua(
local frame = 0
engine.on_tick = function()
  frame = frame + 1
  if frame ~= 3 then return end
  for _, name in ipairs({"straight", "interlaced"}) do
    local t0 = os.clock()
    local t = texture.load("/resource/images/" .. name .. ".png")
    local cpu = os.clock() - t0
    io.write(string.format("%s %s %.3f\n", name, t and (t.size.w .. "x" .. t.size.h) or "nil", cpu))
  end
  io.write("loaded\n")
end
)lua");
    const vtest::watched_result r = bounded_run(game.path(), 4, "loaded\n");
    for (const char* name : {"straight", "interlaced"}) {
        const size_t at = r.out.find(std::string(name) + " ");
        ASSERT_NE(at, std::string::npos) << r.out;
        char size[32] = {};
        double cpu = -1;
        ASSERT_EQ(2, std::sscanf(r.out.c_str() + at + std::strlen(name), " %31s %lf", size, &cpu)) << r.out;
        EXPECT_STREQ("16x16", size) << name;
        // Inflating 4 GiB takes 5 s of a processor; the image alone, the
        // 4 MB file's read (a tenth of a second in a sanitized build).
        EXPECT_LT(cpu, 1.0) << name << ": " << cpu << " s of CPU for the load";
    }
}

// A 16384 x 16384 one-bit grey picture (black), about 33 kB: its pixels
// take 1 GiB as RGBA.
std::string png_of_a_gibibyte() {
    const std::string row = '\0' + std::string(16384 / 8, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
    std::string stream;
    for (int y = 0; y < 16384; ++y) deflate_into(z, row, y + 1 < 16384 ? Z_NO_FLUSH : Z_FINISH, stream);
    deflateEnd(&z);
    return png_file(16384, 16384, 1, 0, 0, stream);
}

// The customer-service page's account pictures (read from the game's
// acctkit_resources.bundle) held to a texture's cap: four pictures of 1 GiB
// of pixels each are refused from their headers (the page draws its own
// close control), where they took the program past 4 GB.
TEST(HostileLoad, AccountPicturesAreCappedAsTexturesAre) {
    vtest::temp_dir game;
    ::mkdir(game.file("acctkit_resources.bundle").c_str(), 0700);
    const std::string huge = png_of_a_gibibyte();
    ASSERT_LT(huge.size(), 64u << 10);
    for (const char* name : {"web_top_phone_close_v", "web_top_phone_close_h", "web_top_phone_icon_v",
                             "web_top_phone_icon_h"})
        vtest::write_file(game.file("acctkit_resources.bundle/" + std::string(name) + ".png"), huge);
    vtest::write_file(game.file("app.properties"),
                      "CFBundleIdentifier=org.example.bigpictures\nUserCenterWebURL=http://127.0.0.1:9/\n");
    write_game(game, R"lua(
io.write("start\n") io.flush()
user_center.init("1001", "0123456789abcdef0123456789abcdef")
local frame = 0
engine.on_tick = function()
  frame = frame + 1
  if frame == 3 then io.write("opened ", tostring(user_center.open_kefu_web_page()), "\n") io.flush() end
end
)lua");
    const vtest::watched_result r = bounded_run(game.path(), 8, "start\n");
    EXPECT_NE(r.out.find("opened true\n"), std::string::npos) << r.out;
    EXPECT_LT(r.peak_rss_kb - r.mark_rss_kb, 200L << 10)
        << "at the start: " << r.mark_rss_kb << " kB, peak " << r.peak_rss_kb << " kB";
}

}  // namespace
