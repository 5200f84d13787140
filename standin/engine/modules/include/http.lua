-- http.lua: small HTTP client helpers shared by the webmail plug-ins.
-- Cookies are kept per session; redirects are followed up to a limit.

MODULE_VERSION = "1.3.2"
MODULE_REQUIRE_VERSION = "0.2.0"

local http = {}

local MAX_REDIRECTS = 8

-- Percent-encodes a text for use in a query string or a form body.
function http.urlencode(s)
  s = tostring(s or "")
  s = s:gsub("\n", "\r\n")
  s = s:gsub("([^%w%-%._~ ])", function(c)
    return string.format("%%%02X", string.byte(c))
  end)
  return (s:gsub(" ", "+"))
end

-- Builds "a=1&b=2" from a table, keys in sorted order so requests are stable.
function http.form(fields)
  local keys = {}
  for k in pairs(fields) do keys[#keys + 1] = k end
  table.sort(keys)
  local parts = {}
  for _, k in ipairs(keys) do
    parts[#parts + 1] = http.urlencode(k) .. "=" .. http.urlencode(fields[k])
  end
  return table.concat(parts, "&")
end

-- A session remembers cookies and the browser identity between requests.
function http.session(user_agent)
  return { cookies = {}, agent = user_agent or korvel.random_browser(), last_url = nil }
end

local function store_cookies(session, headers)
  for _, line in ipairs(headers["set-cookie"] or {}) do
    local name, value = line:match("^%s*([^=;%s]+)=([^;]*)")
    if name then session.cookies[name] = value end
  end
end

local function cookie_header(session)
  local parts = {}
  for k, v in pairs(session.cookies) do parts[#parts + 1] = k .. "=" .. v end
  return table.concat(parts, "; ")
end

function http.request(session, method, url, body)
  for _ = 1, MAX_REDIRECTS do
    local headers = {
      ["User-Agent"] = session.agent,
      ["Cookie"] = cookie_header(session),
      ["Referer"] = session.last_url,
    }
    if body then headers["Content-Type"] = "application/x-www-form-urlencoded" end
    local status, reply_headers, reply = korvel.fetch(method, url, headers, body)
    if not status then return nil, reply end
    store_cookies(session, reply_headers)
    session.last_url = url
    if status >= 300 and status < 400 and reply_headers.location then
      url, method, body = korvel.resolve_url(url, reply_headers.location[1]), "GET", nil
    else
      return status, reply
    end
  end
  return nil, "too many redirects"
end

function http.get(session, url) return http.request(session, "GET", url) end
function http.post(session, url, fields) return http.request(session, "POST", url, http.form(fields)) end

return http
