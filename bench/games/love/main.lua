-- The peer of bench/games (init/init.ios): the same workload, chosen by
-- GAME_KIND and GAME_N, drawn by LOVE. After GAME_WARM frames it marks the
-- start of GAME_FRAMES timed frames (each one update, draw and present) on
-- standard error, and their end, as ours does (the driver notes the marks
-- on its own clock), then quits; it also writes "frame_ms <ms> rss_kb <peak
-- resident KiB> cpu_ms <process CPU ms>" to GAME_OUT (CPU time of every
-- thread, per frame). GAME_FPS paces the frames at that rate; GAME_STILL=K
-- stops the updates after K; GAME_SHOT=FILE writes the last frame there as
-- a PNG (the pictures the driver compares with ours).
local KIND = os.getenv("GAME_KIND") or "images16"
local N = tonumber(os.getenv("GAME_N") or "") or 10000
local WARM = tonumber(os.getenv("GAME_WARM") or "") or 10
local FRAMES = tonumber(os.getenv("GAME_FRAMES") or "") or 60
local OUT = os.getenv("GAME_OUT")
local FPS = tonumber(os.getenv("GAME_FPS") or "")
local STILL = tonumber(os.getenv("GAME_STILL") or "")
local SHOT = os.getenv("GAME_SHOT")
local W, H = 960, 640
local lg = love.graphics

local seed = 12345
local function rnd()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
end

local update, draw = function() end, function() end
-- Called once when the updates stop (GAME_STILL).
local freeze = function() end

-- Bodies of w x h thrown about the stage, bouncing on its floor, as ours.
local function bouncing(n, w, h)
  local xs, ys, vxs, vys = {}, {}, {}, {}
  for i = 1, n do
    xs[i], ys[i] = rnd() * (W - w), rnd() * (H - h)
    vxs[i], vys[i] = rnd() * 10 - 5, rnd() * 10 - 5
  end
  local step = function()
    for i = 1, n do
      local x, y, vx, vy = xs[i], ys[i], vxs[i], vys[i]
      x, y, vy = x + vx, y + vy, vy + 0.75
      if x > W - w then vx, x = -vx, W - w elseif x < 0 then vx, x = -vx, 0 end
      if y > H - h then vy, y = -0.85 * vy, H - h elseif y < 0 then vy, y = 0, 0 end
      xs[i], ys[i], vxs[i], vys[i] = x, y, vx, vy
    end
  end
  return xs, ys, step
end

local function load_images16()
  local images = {}
  for k = 1, 16 do images[k] = lg.newImage("img" .. k .. ".png") end
  local xs, ys
  xs, ys, update = bouncing(N, 26, 37)
  draw = function()
    for i = 1, N do lg.draw(images[(i - 1) % 16 + 1], xs[i], ys[i]) end
  end
end

local function load_rects()
  local colours = {}
  for i = 1, N do
    local c = math.floor(rnd() * 0xffffff)
    colours[i] = {math.floor(c / 65536) % 256 / 255, math.floor(c / 256) % 256 / 255, c % 256 / 255}
  end
  local xs, ys
  xs, ys, update = bouncing(N, 26, 37)
  draw = function()
    for i = 1, N do
      local c = colours[i]
      lg.setColor(c[1], c[2], c[3], 1)
      lg.rectangle("fill", xs[i], ys[i], 26, 37)
    end
    lg.setColor(1, 1, 1, 1)
  end
end

local function load_text()
  local f = lg.newFont("font.ttf", 14)
  lg.setFont(f)
  -- The 300 strings that change are printed every frame; the others stay as
  -- they are and are laid out once, in one Text object.
  local texts, xs, ys = {}, {}, {}
  local still = lg.newText(f)
  for i = 1, N do
    texts[i] = "item " .. i
    xs[i], ys[i] = (i - 1) % 23 * 41, math.floor((i - 1) / 23) * 6.3
    if i > 300 then still:add(texts[i], xs[i], ys[i]) end
  end
  local frame = 0
  update = function()
    frame = frame + 1
    for i = 1, 300 do texts[i] = "n " .. (frame * 7 + i) end
  end
  draw = function()
    for i = 1, math.min(N, 300) do lg.print(texts[i], xs[i], ys[i]) end
    lg.draw(still)
  end
end

local function load_clips()
  local sheet = lg.newImage("sheet.png")
  local quads = {}
  for k = 0, 7 do quads[k] = lg.newQuad(k * 32, 0, 32, 32, 256, 32) end
  local xs, ys, elapsed, frames = {}, {}, {}, {}
  for i = 1, N do
    xs[i], ys[i] = rnd() * (W - 32), rnd() * (H - 32)
    elapsed[i], frames[i] = 0, 0
  end
  local step = 1 / 12
  update = function(dt)
    for i = 1, N do
      local e = elapsed[i] + dt
      local f = frames[i]
      while e >= step do e, f = e - step, (f + 1) % 8 end
      elapsed[i], frames[i] = e, f
    end
  end
  draw = function()
    for i = 1, N do lg.draw(sheet, quads[frames[i]], xs[i], ys[i]) end
  end
  -- For the picture every clip stops on the fourth frame, as ours do.
  freeze = function()
    for i = 1, N do frames[i] = 3 end
  end
end

local function load_particles()
  local image = lg.newImage("spark.png")
  local systems = {}
  for i = 1, N do
    local ps = lg.newParticleSystem(image, 500)
    ps:setEmissionRate(500)
    ps:setParticleLifetime(1, 1)
    ps:setEmitterLifetime(-1)
    ps:setDirection(-math.pi / 2)
    ps:setSpread(2 * math.pi)
    ps:setSpeed(50, 150)
    ps:setLinearAcceleration(0, 60, 0, 60)
    ps:setRadialAcceleration(-10, 10)
    ps:setTangentialAcceleration(-20, 20)
    ps:setEmissionArea("uniform", 10, 10)
    -- The spark image is 32 x 32: from 24 pixels down to 8, as ours.
    ps:setSizes(0.75, 0.25)
    ps:setRotation(-math.pi, math.pi)
    ps:setSpin(-1, 1)
    ps:setColors(1, 0.8, 0.3, 1, 1, 0.2, 0.1, 0)
    ps:setPosition(60 + (i - 1) % 5 * 200, 100 + math.floor((i - 1) / 5) * 150)
    ps:start()
    systems[i] = ps
  end
  update = function(dt)
    for i = 1, #systems do systems[i]:update(dt) end
  end
  draw = function()
    lg.setBlendMode("add")
    for i = 1, #systems do lg.draw(systems[i]) end
    lg.setBlendMode("alpha")
  end
end

local function load_deep()
  local image = lg.newImage("img1.png")
  local chains, angles = {}, {}
  for c = 1, math.floor(N / 10) do chains[c] = {rnd() * W, rnd() * H} end
  local angle = 0
  update = function()
    angle = angle + 1
    for i = 1, #chains * 10 do angles[i] = angle + i % 10 end
  end
  draw = function()
    local i = 0
    for c = 1, #chains do
      lg.push()
      lg.translate(chains[c][1], chains[c][2])
      for d = 1, 10 do
        i = i + 1
        if d > 1 then lg.translate(12, 0) end
        lg.rotate(math.rad(angles[i] or 0))
        lg.draw(image, 6, 0)
      end
      lg.pop()
    end
  end
end

local function load_memory()
  local rects = {}
  for i = 1, N do
    local colour = math.floor(rnd() * 0xffffff)
    rects[i] = {rnd() * (W - 8), rnd() * (H - 8), math.floor(colour / 65536) % 256 / 255,
                math.floor(colour / 256) % 256 / 255, colour % 256 / 255}
  end
  draw = function()
    for i = 1, N do
      local r = rects[i]
      lg.setColor(r[3], r[4], r[5], 1)
      lg.rectangle("fill", r[1], r[2], 8, 8)
    end
    lg.setColor(1, 1, 1, 1)
  end
end

-- Blurred pictures of photo.png drawn every frame, as a LOVE game blurs: a
-- shader for each of the two passes, made once, and two canvases the image
-- goes through each frame, the second pass drawn straight to the screen.
-- The passes are ours (the same Gaussian weights, radius 8 and sigma 3,
-- along one diagonal and then the other, the second pass's taps in pairs
-- between texels), so the pictures compare.
local function load_blur()
  local R, SIGMA = 8, 3.0
  local image = lg.newImage("photo.png")
  local w, h = image:getWidth() + 2 * R, image:getHeight() + 2 * R
  local weights, sum = {}, 0
  for i = 0, R do
    weights[i] = math.exp(-i * i / (2 * SIGMA * SIGMA))
    sum = sum + (i == 0 and 1 or 2) * weights[i]
  end
  for i = 0, R do weights[i] = weights[i] / sum end
  local function shader(taps)
    local lines = {}
    for _, t in ipairs(taps) do
      lines[#lines + 1] = string.format("  sum += Texel(tex, tc + dir * %f) * %f;", t[1], t[2])
    end
    return lg.newShader("uniform vec2 dir;\nvec4 effect(vec4 color, Image tex, vec2 tc, vec2 sc) {\n" ..
                        "  vec4 sum = vec4(0.0);\n" .. table.concat(lines, "\n") .. "\n  return sum;\n}\n")
  end
  local first, second = {}, {{0, weights[0]}}
  for d = -R, R do first[#first + 1] = {d, weights[math.abs(d)]} end
  for k = 1, R, 2 do
    local a, b = weights[k], k + 1 <= R and weights[k + 1] or 0
    local o = (k * a + (k + 1) * b) / (a + b)
    second[#second + 1] = {o, a + b}
    second[#second + 1] = {-o, a + b}
  end
  local pass1, pass2 = shader(first), shader(second)
  pass1:send("dir", {1 / w, 1 / h})
  pass2:send("dir", {1 / w, -1 / h})
  local a, b = lg.newCanvas(w, h), lg.newCanvas(w, h)
  draw = function()
    for i = 1, N do
      lg.setCanvas(a)
      lg.clear(0, 0, 0, 0)
      lg.draw(image, R, R)
      lg.setCanvas(b)
      lg.clear(0, 0, 0, 0)
      lg.setBlendMode("replace", "premultiplied")
      lg.setShader(pass1)
      lg.draw(a)
      lg.setCanvas()
      lg.setBlendMode("alpha", "premultiplied")
      lg.setShader(pass2)
      lg.draw(b, 100 + (i - 1) % 2 * 400, 30 + math.floor((i - 1) / 2) % 2 * 300)
      lg.setShader()
      lg.setBlendMode("alpha")
    end
  end
end

local loaders = {images16 = load_images16, text = load_text, clips = load_clips, particles = load_particles,
                 deep = load_deep, memory = load_memory, rects = load_rects,
                 blur = load_blur}

function love.load()
  loaders[KIND]()
end

local function peak_kb()
  local f = io.open("/proc/self/status")
  if not f then return 0 end
  local s = f:read("*a")
  f:close()
  return tonumber(s:match("VmHWM:%s*(%d+)")) or 0
end

local frame, updates, t0, c0, paced = 0, 0, nil, nil, nil
function love.update(dt)
  frame = frame + 1
  if frame == WARM then
    io.stderr:write("games-mark go\n")
    t0, c0 = love.timer.getTime(), os.clock()
  end
  if frame == WARM + FRAMES then
    io.stderr:write("games-mark end\n")
    local ms = (love.timer.getTime() - t0) * 1000 / FRAMES
    local cpu = (os.clock() - c0) * 1000 / FRAMES
    if OUT then
      local f = io.open(OUT, "w")
      if f then f:write(string.format("frame_ms %.3f rss_kb %d cpu_ms %.3f\n", ms, peak_kb(), cpu)) f:close() end
    end
    -- This frame is still drawn (and is the picture's), then the run ends.
    love.event.quit()
  end
  if FPS then
    -- Paced as a game at FPS frames a second would be, without vsync.
    paced = paced or love.timer.getTime()
    local due = paced + frame / FPS
    local wait = due - love.timer.getTime()
    if wait > 0 then love.timer.sleep(wait) end
  end
  if STILL and updates >= STILL then
    if updates == STILL then freeze() updates = updates + 1 end
    return
  end
  updates = updates + 1
  update(1 / 60)
end

function love.draw()
  draw()
  -- The last frame drawn, as a PNG file.
  if SHOT and frame == WARM + FRAMES then
    lg.captureScreenshot(function(image)
      local f = io.open(SHOT, "wb")
      if f then f:write(image:encode("png"):getString()) f:close() end
    end)
  end
end
