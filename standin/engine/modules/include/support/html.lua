-- support/html.lua: scraping helpers for webmail pages.

MODULE_VERSION = "0.4.0"
MODULE_REQUIRE_VERSION = "0.2.5"

local html = {}

local ENTITIES = { amp = "&", lt = "<", gt = ">", quot = '"', apos = "'", nbsp = " " }

function html.decode(s)
  s = s:gsub("&#x(%x+);", function(h) return korvel.utf8_char(tonumber(h, 16)) end)
  s = s:gsub("&#(%d+);", function(d) return korvel.utf8_char(tonumber(d)) end)
  return (s:gsub("&(%a+);", function(name) return ENTITIES[name] or ("&" .. name .. ";") end))
end

function html.strip_tags(s)
  s = s:gsub("<[Bb][Rr]%s*/?>", "\n")
  s = s:gsub("<[^>]*>", "")
  return html.decode(s)
end

-- The hidden and visible fields of the first form whose action matches.
function html.form_fields(page, action_pattern)
  for attrs, body in page:gmatch("<form([^>]*)>(.-)</form>") do
    local action = attrs:match('action="([^"]*)"') or ""
    if action:find(action_pattern) then
      local fields = {}
      for input in body:gmatch("<input([^>]*)>") do
        local name = input:match('name="([^"]*)"')
        if name then fields[name] = html.decode(input:match('value="([^"]*)"') or "") end
      end
      return fields, html.decode(action)
    end
  end
  return nil
end

function html.attribute(tag, name)
  return tag:match(name .. '%s*=%s*"([^"]*)"') or tag:match(name .. "%s*=%s*'([^']*)'")
end

return html
