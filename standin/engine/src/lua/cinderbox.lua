-- Cinderbox Webmail plug-in for the Korvel engine.
-- Cinderbox serves its mail as JSON, so no page scraping is needed.

PLUGIN_NAME = "Cinderbox Webmail"
PLUGIN_VERSION = "0.3.1"
PLUGIN_REQUIRE_VERSION = "0.2.9"
PLUGIN_LICENSE = "MIT"
PLUGIN_URL = "http://plugins.korvel.example/src/lua/cinderbox.lua"
PLUGIN_HOMEPAGE = "http://cinderbox.example/developers/korvel"
PLUGIN_AUTHORS_NAMES = {"Priya Raman", "Tomás Ibarra", "Lena Vogt"}
PLUGIN_AUTHORS_CONTACTS = {"priya@cinderbox.example", "tomas@ibarra.example", "lena.vogt@mail.example"}
PLUGIN_DOMAINS = {"@cinderbox.example", "@cinder.example"}
PLUGIN_PARAMETERS = {
  {name = "folder", description = {
    en = "Folder to read: inbox, archive or the name of one of your labels.",
    it = "Cartella da leggere: inbox, archive oppure il nome di una delle tue etichette."}},
  {name = "view", description = {
    en = "Send HTML messages as \"html\" (the default) or as plain \"text\".",
    it = "Invia i messaggi HTML come \"html\" (predefinito) o come \"text\"."}},
}
PLUGIN_DESCRIPTIONS = {
  en = "Cinderbox Webmail through its JSON interface.<br/>Labels can be read as folders; " ..
       "messages stay unread on the site until you delete them.",
  it = "Cinderbox Webmail attraverso la sua interfaccia JSON.<br/>Le etichette si leggono " ..
       "come cartelle; i messaggi restano non letti finché non li cancelli.",
}

local common = require("webmail_common")
local http = require("http")
local mime = require("mime")

local API = "https://api.cinderbox.example/v2"

local state = {}

local function api(pstate, path, fields)
  local status, reply
  if fields then
    status, reply = http.post(pstate.session, API .. path, fields)
  else
    status, reply = http.get(pstate.session, API .. path)
  end
  if status ~= 200 then return nil, "API call " .. path .. " failed (" .. tostring(status or reply) .. ")" end
  return korvel.json_decode(reply)
end

function init(pstate)
  return korvel.check_engine(PLUGIN_REQUIRE_VERSION)
end

function user(pstate, username)
  state.address = username
  state.folder = korvel.parameter(pstate, "folder") or "inbox"
  state.as_text = korvel.parameter(pstate, "view") == "text"
  return korvel.OK
end

function pass(pstate, password)
  pstate.session = http.session(pstate.user_agent)
  local reply, why = api(pstate, "/session", { address = state.address, password = password })
  if not reply or not reply.token then return korvel.ERR_AUTH, why or "login refused" end
  pstate.session.cookies.cbx_token = reply.token
  return korvel.OK
end

function stat(pstate)
  local reply = api(pstate, "/folders/" .. http.urlencode(state.folder) .. "/messages")
  if not reply then return korvel.ERR_NETWORK end
  state.rows = {}
  for _, m in ipairs(reply.messages or {}) do
    state.rows[#state.rows + 1] = { uidl = m.id, size = m.size, deleted = false }
  end
  return korvel.OK, common.total_size(state.rows)
end

function retr(pstate, msg, data)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  local m = api(pstate, "/messages/" .. row.uidl)
  if not m then return korvel.ERR_NETWORK end
  korvel.send_message(data, mime.compose({
    from = m.from, to = m.to, subject = m.subject, date = m.date,
    text = m.text, html = (not state.as_text) and m.html or nil,
  }))
  return korvel.OK
end

function dele(pstate, msg)
  local row = state.rows and state.rows[msg]
  if not row then return korvel.ERR_NO_MESSAGE end
  row.deleted = true
  return korvel.OK
end

function quit_update(pstate)
  for _, row in ipairs(state.rows or {}) do
    if row.deleted then api(pstate, "/messages/" .. row.uidl .. "/trash", {}) end
  end
  return korvel.OK
end
