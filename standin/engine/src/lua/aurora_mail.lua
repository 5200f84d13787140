-- Aurora Mail plug-in for the Korvel engine.
-- Reads the inbox (or another folder) of Aurora Mail accounts through the
-- web interface and hands the messages over as POP3.

PLUGIN_NAME = "Aurora Mail"
PLUGIN_VERSION = "0.1.4"
PLUGIN_REQUIRE_VERSION = "0.2.0"
PLUGIN_LICENSE = "GNU/GPL"
PLUGIN_URL = "http://plugins.korvel.example/src/lua/aurora_mail.lua"
PLUGIN_HOMEPAGE = "http://plugins.korvel.example/aurora"
PLUGIN_AUTHORS_NAMES = {"Marta Ferri", "Jonas Lindqvist"}
PLUGIN_AUTHORS_CONTACTS = {"marta@ferri.example", "jonas@lindqvist.example"}
PLUGIN_DOMAINS = {"@aurora.example", "@auroramail.example", "@aurora-mail.example"}
PLUGIN_PARAMETERS = {
  {name = "folder", description = {
    it = "La cartella da scaricare, per esempio Spam. Quella predefinita è la posta in arrivo.",
    en = "The folder to download, for example Spam. The default is the inbox."}},
  {name = "emptytrash", description = {
    it = "Svuota il cestino al termine della sessione (1 = sì).",
    en = "Empty the trash when the session ends (1 = yes)."}},
}
PLUGIN_DESCRIPTIONS = {
  it = [[Questo plug-in permette di leggere la posta di Aurora Mail con un
client di posta qualsiasi.<br/>Usa come nome utente l'indirizzo completo.]],
  en = [[This plug-in lets you read your Aurora Mail with any mail
client.<br/>Use your full address as the user name.]],
}

local common = require("webmail_common")
local http = require("http")
local mime = require("mime")

local BASE = "https://webmail.aurora.example"

local state = { folder = "INBOX", empty_trash = false, rows = nil }

function init(pstate)
  return korvel.check_engine(PLUGIN_REQUIRE_VERSION)
end

function user(pstate, username)
  local name, domain = common.split_address(username)
  if not name then return korvel.ERR_USER, domain end
  state.user, state.domain = name, domain
  state.folder = korvel.parameter(pstate, "folder") or "INBOX"
  state.empty_trash = korvel.parameter(pstate, "emptytrash") == "1"
  return korvel.OK
end

function pass(pstate, password)
  local ok, why = common.form_login(pstate, {
    login_page = BASE .. "/login",
    form_action = "/session",
    user_field = "login",
    password_field = "secret",
    success_pattern = "aurora%-inbox",
  }, state.user .. state.domain, password)
  if not ok then return korvel.ERR_AUTH, why end
  return korvel.OK
end

local function load_rows(pstate)
  if state.rows then return state.rows end
  local status, page = http.get(pstate.session, BASE .. "/folder/" .. http.urlencode(state.folder) .. "?view=list")
  if status ~= 200 then return nil end
  state.rows = common.parse_rows(page, 'data%-uid="([%w%-]+)".-class="size">([^<]+)<')
  return state.rows
end

function stat(pstate)
  local rows = load_rows(pstate)
  if not rows then return korvel.ERR_NETWORK end
  return korvel.OK, common.total_size(rows)
end

function retr(pstate, msg, data)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  local status, body = http.get(pstate.session, BASE .. "/message/" .. row.uidl .. "/raw")
  if status ~= 200 then return korvel.ERR_NETWORK end
  korvel.send_message(data, body)
  return korvel.OK
end

function dele(pstate, msg)
  if not (state.rows and state.rows[msg]) then return korvel.ERR_NO_MESSAGE end
  state.rows[msg].deleted = true
  return korvel.OK
end

function quit_update(pstate)
  for _, row in ipairs(state.rows or {}) do
    if row.deleted then http.post(pstate.session, BASE .. "/message/" .. row.uidl .. "/delete", {}) end
  end
  if state.empty_trash then http.post(pstate.session, BASE .. "/folder/Trash/empty", {}) end
  return korvel.OK
end

function quit(pstate)
  return korvel.OK
end
