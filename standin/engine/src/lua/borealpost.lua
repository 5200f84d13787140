-- Boreal Post plug-in for the Korvel engine.

PLUGIN_NAME = "Boreal Post"
PLUGIN_VERSION = "1.0.2"
PLUGIN_REQUIRE_VERSION = "0.2.5"
PLUGIN_LICENSE = "GNU/GPL"
PLUGIN_URL = "http://plugins.korvel.example/src/lua/borealpost.lua"
PLUGIN_HOMEPAGE = "http://plugins.korvel.example/borealpost"
PLUGIN_AUTHORS_NAMES = {"Eero Halonen"}
PLUGIN_AUTHORS_CONTACTS = {"eero@halonen.example"}
PLUGIN_DOMAINS = {"@borealpost.example"}
PLUGIN_PARAMETERS = {
  {name = "folder", description = {
    en = "Folder to read instead of the inbox.",
    it = "Cartella da leggere al posto della posta in arrivo."}},
  {name = "maxmsgs", description = {
    en = "Download at most this many messages per session.",
    it = "Scarica al massimo questo numero di messaggi per sessione."}},
}
PLUGIN_DESCRIPTIONS = {
  en = "Reads the mailboxes of Boreal Post, the northern webmail service.<br/>" ..
       "Messages are kept on the server unless your mail client deletes them.",
  it = "Legge le caselle di Boreal Post, il servizio di webmail del nord.<br/>" ..
       "I messaggi restano sul server a meno che il client non li cancelli.",
}

local common = require("webmail_common")
local http = require("http")

local BASE = "https://mail.borealpost.example"

local state = {}

function init(pstate)
  return korvel.check_engine(PLUGIN_REQUIRE_VERSION)
end

function user(pstate, username)
  local name, domain = common.split_address(username)
  if not name then return korvel.ERR_USER, domain end
  state.address = name .. domain
  state.folder = korvel.parameter(pstate, "folder") or "inbox"
  state.limit = tonumber(korvel.parameter(pstate, "maxmsgs") or "") or math.huge
  return korvel.OK
end

function pass(pstate, password)
  local ok, why = common.form_login(pstate, {
    login_page = BASE .. "/",
    form_action = "signin",
    user_field = "email",
    password_field = "password",
    success_pattern = "Sign out",
  }, state.address, password)
  return ok and korvel.OK or korvel.ERR_AUTH, why
end

function stat(pstate)
  local status, page = http.get(pstate.session, BASE .. "/api/list?box=" .. http.urlencode(state.folder))
  if status ~= 200 then return korvel.ERR_NETWORK end
  local rows = common.parse_rows(page, '"id":"(%w+)","bytes":(%d+)')
  while #rows > state.limit do table.remove(rows) end
  state.rows = rows
  return korvel.OK, common.total_size(rows)
end

function retr(pstate, msg, data)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  local status, body = http.get(pstate.session, BASE .. "/api/source?id=" .. row.uidl)
  if status ~= 200 then return korvel.ERR_NETWORK end
  korvel.send_message(data, body)
  return korvel.OK
end

function quit(pstate)
  http.get(pstate.session, BASE .. "/signout")
  return korvel.OK
end
