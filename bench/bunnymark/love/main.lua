-- The peer of bench/bunnymark: the same bunnies and the same Lua update,
-- drawn by LOVE as filled rectangles. Same environment settings; the result
-- goes to BUNNY_OUT as "frame_ms <ms>".
local N = tonumber(os.getenv("BUNNY_N") or "") or 1000
local STILL = os.getenv("BUNNY_STILL") == "1"
local WARM = tonumber(os.getenv("BUNNY_WARM") or "") or 30
local FRAMES = tonumber(os.getenv("BUNNY_FRAMES") or "") or 100
local OUT = os.getenv("BUNNY_OUT")
local TEXTURED = os.getenv("BUNNY_TEXTURED") == "1"
local W, H, BW, BH = 960, 640, 26, 37
local MAXX, MAXY = W - BW, H - BH

local seed = 12345
local function rnd()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
end

local xs, ys, vxs, vys, cs = {}, {}, {}, {}, {}
local bunny
function love.load()
  if TEXTURED then bunny = love.graphics.newImage("bunny.png") end
  for i = 1, N do
    local colour = math.floor(rnd() * 0xffffff)
    cs[i] = {math.floor(colour / 65536) % 256 / 255, math.floor(colour / 256) % 256 / 255, colour % 256 / 255, 1}
    xs[i], ys[i] = rnd() * MAXX, rnd() * MAXY
    vxs[i], vys[i] = rnd() * 10 - 5, rnd() * 10 - 5
  end
end

local function update()
  for i = 1, N do
    local x, y, vx, vy = xs[i], ys[i], vxs[i], vys[i]
    x, y, vy = x + vx, y + vy, vy + 0.75
    if x > MAXX then vx, x = -vx, MAXX elseif x < 0 then vx, x = -vx, 0 end
    if y > MAXY then vy, y = -0.85 * vy, MAXY elseif y < 0 then vy, y = 0, 0 end
    xs[i], ys[i], vxs[i], vys[i] = x, y, vx, vy
  end
end

local frame, t0 = 0, nil
function love.update(dt)
  frame = frame + 1
  if frame == WARM then t0 = love.timer.getTime() end
  if frame == WARM + FRAMES then
    local ms = (love.timer.getTime() - t0) * 1000 / FRAMES
    if OUT then
      local f = io.open(OUT, "w")
      if f then f:write(string.format("frame_ms %.3f\n", ms)) f:close() end
    end
    love.event.quit()
  end
  if not STILL then update() end
end

function love.draw()
  if bunny then
    love.graphics.setColor(1, 1, 1, 1)
    for i = 1, N do love.graphics.draw(bunny, xs[i], ys[i]) end
    return
  end
  for i = 1, N do
    love.graphics.setColor(cs[i])
    love.graphics.rectangle("fill", xs[i], ys[i], BW, BH)
  end
end
