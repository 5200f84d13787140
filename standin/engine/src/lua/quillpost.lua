-- Quillpost plug-in for the Korvel engine.

PLUGIN_NAME = "Quillpost Mail & Files"
PLUGIN_VERSION = "2.1.0"
PLUGIN_REQUIRE_VERSION = "0.2.1"
PLUGIN_LICENSE = "BSD"
PLUGIN_URL = "http://plugins.korvel.example/src/lua/quillpost.lua"
PLUGIN_HOMEPAGE = "http://quillpost.example/"
PLUGIN_AUTHORS_NAMES = {"Sofia Moreau", "Daniel <Dan> O'Brien"}
PLUGIN_AUTHORS_CONTACTS = {"sofia@moreau.example", "dan@obrien.example"}
PLUGIN_DOMAINS = {"@quillpost.example"}
PLUGIN_PARAMETERS = {
  {name = "attachments", description = {
    en = "Attach files shared with you (1) or only link them (0, the default).",
    it = "Allega i file condivisi con te (1) o inserisci solo il collegamento (0, predefinito)."}},
}
PLUGIN_DESCRIPTIONS = {
  en = "Quillpost Mail & Files: mail and shared files in one account.<br/>" ..
       "Files shared with you arrive as links <or> attachments, as you choose.",
  it = "Quillpost Mail & Files: posta e file condivisi in un solo account.<br/>" ..
       "I file condivisi arrivano come collegamenti o come allegati, a tua scelta.",
}

local common = require("webmail_common")
local http = require("http")
local html = require("support.html")
local mime = require("mime")

local BASE = "https://quillpost.example"

local state = {}

function init(pstate)
  return korvel.check_engine(PLUGIN_REQUIRE_VERSION)
end

function user(pstate, username)
  local name, domain = common.split_address(username)
  if not name then return korvel.ERR_USER, domain end
  state.address = name .. domain
  state.attach = korvel.parameter(pstate, "attachments") == "1"
  return korvel.OK
end

function pass(pstate, password)
  local ok, why = common.form_login(pstate, {
    login_page = BASE .. "/login",
    form_action = "login",
    user_field = "user",
    password_field = "pass",
    success_pattern = "qp%-mailbox",
  }, state.address, password)
  return ok and korvel.OK or korvel.ERR_AUTH, why
end

function stat(pstate)
  local status, page = http.get(pstate.session, BASE .. "/mail/list")
  if status ~= 200 then return korvel.ERR_NETWORK end
  state.rows = common.parse_rows(page, 'href="/mail/read/(%w+)".-<span class="size">([^<]+)</span>')
  return korvel.OK, common.total_size(state.rows)
end

local function shared_files(page)
  local files = {}
  for tag in page:gmatch("<a[^>]+class=\"shared\"[^>]*>") do
    files[#files + 1] = { url = html.attribute(tag, "href"), name = html.attribute(tag, "data-name") }
  end
  return files
end

function retr(pstate, msg, data)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  local status, page = http.get(pstate.session, BASE .. "/mail/read/" .. row.uidl)
  if status ~= 200 then return korvel.ERR_NETWORK end
  local message = {
    from = html.decode(page:match('<span class="from">(.-)</span>') or ""),
    to = state.address,
    subject = html.decode(page:match("<h1>(.-)</h1>") or ""),
    html = page:match('<div class="body">(.-)</div>'),
    attachments = {},
  }
  if state.attach then
    for _, f in ipairs(shared_files(page)) do
      local s, bytes = http.get(pstate.session, korvel.resolve_url(BASE, f.url))
      if s == 200 then message.attachments[#message.attachments + 1] = { name = f.name, data = bytes } end
    end
  end
  korvel.send_message(data, mime.compose(message))
  return korvel.OK
end
