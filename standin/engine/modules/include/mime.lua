-- mime.lua: builds an RFC 5322 message from what a webmail page shows.

MODULE_VERSION = "0.8.1"
MODULE_REQUIRE_VERSION = "0.2.0"

local mime = {}

local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

function mime.base64(data)
  local out = {}
  for i = 1, #data, 3 do
    local a, b, c = data:byte(i, i + 2)
    local n = a * 65536 + (b or 0) * 256 + (c or 0)
    local chars = {}
    for k = 3, 0, -1 do
      local idx = math.floor(n / 64 ^ k) % 64 + 1
      chars[#chars + 1] = B64:sub(idx, idx)
    end
    if not b then chars[3], chars[4] = "=", "=" elseif not c then chars[4] = "=" end
    out[#out + 1] = table.concat(chars)
    if #out % 19 == 0 then out[#out + 1] = "\r\n" end
  end
  return table.concat(out)
end

-- Encodes a header value that holds anything but plain ASCII.
function mime.header_value(text)
  if not text:find("[\128-\255]") then return text end
  return "=?UTF-8?B?" .. mime.base64(text):gsub("\r\n", "") .. "?="
end

-- message = { from=, to=, subject=, date=, text=, html=, attachments = {...} }
function mime.compose(message)
  local boundary = "==korvel" .. korvel.random_token(16)
  local lines = {
    "From: " .. mime.header_value(message.from or ""),
    "To: " .. mime.header_value(message.to or ""),
    "Subject: " .. mime.header_value(message.subject or ""),
    "Date: " .. (message.date or korvel.rfc2822_date()),
    "MIME-Version: 1.0",
    'Content-Type: multipart/mixed; boundary="' .. boundary .. '"',
    "",
  }
  local function part(kind, body, name)
    lines[#lines + 1] = "--" .. boundary
    lines[#lines + 1] = "Content-Type: " .. kind .. (name and ('; name="' .. name .. '"') or "; charset=UTF-8")
    lines[#lines + 1] = "Content-Transfer-Encoding: base64"
    lines[#lines + 1] = ""
    lines[#lines + 1] = mime.base64(body)
  end
  if message.text then part("text/plain", message.text) end
  if message.html then part("text/html", message.html) end
  for _, a in ipairs(message.attachments or {}) do
    part(a.type or "application/octet-stream", a.data, a.name)
  end
  lines[#lines + 1] = "--" .. boundary .. "--"
  return table.concat(lines, "\r\n") .. "\r\n"
end

return mime
