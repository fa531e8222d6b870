-- The peer of bench/particles: 10 particle systems of 2,000 live particles
-- (lifetime 1 s, 2,000 emitted per second) of an 8 x 8 white image, moved
-- by fixed 1/60 s updates. After the warm-up it times, per frame, the
-- update of every system and the draw of every system (the work that builds
-- and hands over the vertices), and writes "frame_ms <ms> live <n>
-- update_ms <ms>" to P_OUT.
local WARM = tonumber(os.getenv("P_WARM") or "") or 120
local FRAMES = tonumber(os.getenv("P_FRAMES") or "") or 300
local OUT = os.getenv("P_OUT")
local DT = 1 / 60
local systems = {}

function love.load()
  local data = love.image.newImageData(8, 8)
  data:mapPixel(function() return 1, 1, 1, 1 end)
  local image = love.graphics.newImage(data)
  for i = 1, 10 do
    local ps = love.graphics.newParticleSystem(image, 2000)
    ps:setEmissionRate(2000)
    ps:setParticleLifetime(1, 1)
    ps:setEmitterLifetime(-1)
    ps:setDirection(-math.pi / 2)
    ps:setSpread(2 * math.pi)
    ps:setSpeed(50, 150)
    ps:setLinearAcceleration(0, 60, 0, 60)
    ps:setRadialAcceleration(-10, 10)
    ps:setTangentialAcceleration(-20, 20)
    ps:setEmissionArea("uniform", 10, 10)
    ps:setSizes(2, 1)
    ps:setSizeVariation(0.5)
    ps:setRotation(-math.pi, math.pi)
    ps:setSpin(-1, 1)
    ps:setColors(1, 0.8, 0.3, 1, 1, 0.2, 0.1, 0)
    ps:setPosition(100 + (i - 1) % 5 * 190, 200 + math.floor((i - 1) / 5) * 250)
    ps:start()
    systems[i] = ps
  end
end

local frame, spent, updating = 0, 0, 0
function love.update()
  frame = frame + 1
  local t = love.timer.getTime()
  for i = 1, #systems do systems[i]:update(DT) end
  if frame > WARM then
    local u = love.timer.getTime() - t
    spent, updating = spent + u, updating + u
  end
  if frame == WARM + FRAMES then
    local live = 0
    for i = 1, #systems do live = live + systems[i]:getCount() end
    if OUT then
      local f = io.open(OUT, "w")
      if f then f:write(string.format("frame_ms %.4f live %d update_ms %.4f\n", spent * 1000 / FRAMES, live,
                                   updating * 1000 / FRAMES)) f:close() end
    end
    love.event.quit()
  end
end

function love.draw()
  local t = love.timer.getTime()
  love.graphics.setBlendMode("add")
  for i = 1, #systems do love.graphics.draw(systems[i]) end
  love.graphics.flushBatch()
  if frame > WARM then spent = spent + love.timer.getTime() - t end
end
