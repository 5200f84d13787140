-- webmail_common.lua: code shared by the webmail plug-ins of this folder.
-- This file is a library, not a plug-in: korveld loads it on demand.

local http = require("http")
local html = require("support.html")

local common = {}

-- Splits "name@domain.example" into its two halves.
function common.split_address(address)
  local name, domain = address:match("^([^@]+)(@.+)$")
  if not name then return nil, "the user name must be a full e-mail address" end
  return name, domain:lower()
end

-- Logs in through the site's HTML form. config = { login_page, form_action,
-- user_field, password_field, success_pattern }.
function common.form_login(pstate, config, user, password)
  pstate.session = http.session(pstate.user_agent)
  local status, page = http.get(pstate.session, config.login_page)
  if status ~= 200 then return false, "login page unavailable (" .. tostring(status or page) .. ")" end
  local fields, action = html.form_fields(page, config.form_action)
  if not fields then return false, "login form not found: the site has changed" end
  fields[config.user_field] = user
  fields[config.password_field] = password
  status, page = http.post(pstate.session, korvel.resolve_url(config.login_page, action), fields)
  if status ~= 200 or not page:find(config.success_pattern) then
    return false, "login refused"
  end
  return true
end

-- Reads the rows of a message list page into { uidl=, size=, flag= } items.
function common.parse_rows(page, row_pattern)
  local rows = {}
  for uidl, size in page:gmatch(row_pattern) do
    rows[#rows + 1] = { uidl = uidl, size = korvel.parse_size(size), deleted = false }
  end
  return rows
end

function common.total_size(rows)
  local n, total = 0, 0
  for _, r in ipairs(rows) do
    if not r.deleted then n, total = n + 1, total + r.size end
  end
  return n, total
end

return common
