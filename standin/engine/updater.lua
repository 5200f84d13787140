-- updater.lua: keeps the engine's modules and plug-ins up to date.
--
--   korveld [-P host:port [-A user:password]] -e updater.lua php COMMAND
--
-- COMMAND is one of
--   fetch_modules_metadata   prints one block per module and plug-in:
--                              module_name: NAME
--                              local_version: X.Y.Z     (0.0.0: not installed)
--                              local_path_old: PATH     (relative to the engine)
--                              version: X.Y.Z           (offered by the server)
--                              require_version: X.Y.Z   (engine version needed)
--                              can_update: true|false
--                              should_update: true|false
--                              why_cannot_update: TEXT
--                            blocks are separated by an empty line
--   fetch_module NAME        prints the source of module NAME
--
-- "php" names the kind of update server: the metadata comes from a PHP page
-- that lists every module with its version.

local http = require("http")

local SERVER = "http://updates.korvel.example/"
local METADATA_PAGE = SERVER .. "modules_metadata.php"
local SOURCE_PAGE = SERVER .. "module_source.php?name="

local function version_levels(v)
  local a, b, c = (v or ""):match("^(%d+)%.?(%d*)%.?(%d*)")
  return tonumber(a) or 0, tonumber(b) or 0, tonumber(c) or 0
end

local function newer(candidate, installed)
  local a1, b1, c1 = version_levels(candidate)
  local a2, b2, c2 = version_levels(installed)
  if a1 ~= a2 then return a1 > a2 end
  if b1 ~= b2 then return b1 > b2 end
  return c1 > c2
end

-- Version declared in an installed file, "0.0.0" when it is missing.
local function local_version(path, key)
  local f = io.open(path, "r")
  if not f then return "0.0.0" end
  local text = f:read("*a")
  f:close()
  return text:match(key .. '%s*=%s*"([^"]*)"') or "0.0.0"
end

local function local_path(name, kind)
  local base = kind == "plugin" and "src/lua/" or "modules/include/"
  return base .. name:gsub("%.", "/") .. ".lua"
end

local function fetch(url)
  local session = http.session()
  session.proxy = korvel.proxy()
  local status, body = http.get(session, url)
  if status ~= 200 then
    io.stderr:write("updater.lua: ", url, ": ", tostring(status or body), "\n")
    os.exit(1)
  end
  return body
end

local function fetch_modules_metadata()
  local engine = korvel.version()
  local blocks = {}
  for line in fetch(METADATA_PAGE):gmatch("[^\n]+") do
    local name, kind, version, required = line:match("^(%S+)%s+(%S+)%s+(%S+)%s+(%S+)")
    if name then
      local path = local_path(name, kind)
      local installed = local_version(path, kind == "plugin" and "PLUGIN_" .. "VERSION" or "MODULE_" .. "VERSION")
      local can, why = true, ""
      if newer(required, engine) then
        can, why = false, "needs Korvel " .. required
      end
      blocks[#blocks + 1] = table.concat({
        "module_name: " .. name,
        "local_version: " .. installed,
        "local_path_old: " .. path,
        "version: " .. version,
        "require_version: " .. required,
        "can_update: " .. tostring(can),
        "should_update: " .. tostring(newer(version, installed)),
        "why_cannot_update: " .. why,
      }, "\n")
    end
  end
  io.write(table.concat(blocks, "\n\n"), "\n")
end

local function fetch_module(name)
  if not name or not name:match("^[%w_%.%-]+$") then
    io.stderr:write("updater.lua: invalid module name\n")
    os.exit(1)
  end
  io.write(fetch(SOURCE_PAGE .. http.urlencode(name)))
end

local channel, command, name = ...
if channel ~= "php" then
  io.stderr:write("updater.lua: the update channel must be 'php'\n")
  os.exit(1)
end
if command == "fetch_modules_metadata" then
  fetch_modules_metadata()
elseif command == "fetch_module" then
  fetch_module(name)
else
  io.stderr:write("updater.lua: unknown command '", tostring(command), "'\n")
  os.exit(1)
end
