-- DuskMail Pro plug-in for the Korvel engine.
-- DuskMail only accepts clients that speak its new encrypted login, which
-- arrived with Korvel 0.3.0.

PLUGIN_NAME = "DuskMail Pro"
PLUGIN_VERSION = "0.9.0"
PLUGIN_REQUIRE_VERSION = "0.3.0"
PLUGIN_LICENSE = "GNU/GPL"
PLUGIN_URL = "http://plugins.korvel.example/src/lua/duskmail.lua"
PLUGIN_HOMEPAGE = "http://plugins.korvel.example/duskmail"
PLUGIN_AUTHORS_NAMES = {"Anselm Kraus"}
PLUGIN_AUTHORS_CONTACTS = {"anselm@kraus.example"}
PLUGIN_DOMAINS = {"@duskmail.example", "@dusk.example"}
PLUGIN_PARAMETERS = {
  {name = "folder", description = {
    en = "Folder to read instead of the inbox.",
    it = "Cartella da leggere al posto della posta in arrivo."}},
}
PLUGIN_DESCRIPTIONS = {
  en = "DuskMail Pro accounts, read over the site's encrypted login.<br/>" ..
       "Needs Korvel 0.3.0 or later.",
  it = "Caselle DuskMail Pro, lette attraverso l'accesso cifrato del sito.<br/>" ..
       "Richiede Korvel 0.3.0 o successivo.",
}

local common = require("webmail_common")
local http = require("http")

local BASE = "https://secure.duskmail.example"

local state = {}

function init(pstate)
  -- korvel.sealed_login exists only in engines from 0.3.0 on
  if not korvel.sealed_login then return korvel.ERR_ENGINE, "Korvel 0.3.0 or later is needed" end
  return korvel.check_engine(PLUGIN_REQUIRE_VERSION)
end

function user(pstate, username)
  local name, domain = common.split_address(username)
  if not name then return korvel.ERR_USER, domain end
  state.address = name .. domain
  state.folder = korvel.parameter(pstate, "folder") or "Inbox"
  return korvel.OK
end

function pass(pstate, password)
  pstate.session = http.session(pstate.user_agent)
  local ok, why = korvel.sealed_login(pstate.session, BASE .. "/auth", state.address, password)
  return ok and korvel.OK or korvel.ERR_AUTH, why
end

function stat(pstate)
  local status, page = http.get(pstate.session, BASE .. "/box/" .. http.urlencode(state.folder))
  if status ~= 200 then return korvel.ERR_NETWORK end
  state.rows = common.parse_rows(page, '<tr id="m(%d+)".-<td class="sz">([^<]+)</td>')
  return korvel.OK, common.total_size(state.rows)
end

function retr(pstate, msg, data)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  local status, body = http.get(pstate.session, BASE .. "/export/" .. row.uidl .. ".eml")
  if status ~= 200 then return korvel.ERR_NETWORK end
  korvel.send_message(data, body)
  return korvel.OK
end
