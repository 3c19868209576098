-- Neovim (0.7 and later): stencil buffers get tkldr's language server, one
-- server for all of them, which checks each buffer as it is typed.
-- let g:tkldr_lsp = v:false keeps it off; g:tkldr_lsp_cmd names another
-- command, a list such as { 'tkldr', '--lsp' }.
vim.bo.commentstring = '<REM %s>'
local buf = vim.api.nvim_get_current_buf()
-- Stencils use CR LF line ends: a file not yet on disk gets them. A file
-- read from disk keeps the line ends it has, which the server warns about.
if vim.fn.filereadable(vim.api.nvim_buf_get_name(buf)) == 0 then
  vim.bo[buf].fileformat = 'dos'
end
if vim.g.tkldr_lsp == false or vim.g.tkldr_lsp == 0 then
  return
end

-- Said once a session: a stencil without diagnostics looks like a clean one.
local function cannot_start(why)
  if vim.g.tkldr_lsp_told then
    return
  end
  vim.g.tkldr_lsp_told = true
  vim.notify('tkldr: the language server cannot be started: ' .. why
    .. '; stencils get no diagnostics (g:tkldr_lsp_cmd names the command)', vim.log.levels.WARN)
end

local cmd = vim.g.tkldr_lsp_cmd or { 'tkldr', '--lsp' }
if vim.fn.executable(cmd[1]) ~= 1 then
  cannot_start("'" .. cmd[1] .. "' is not an executable on PATH")
  return
end
local id = vim.g.tkldr_lsp_client
local client = id and vim.lsp.get_client_by_id(id)
if not client or client.is_stopped() then
  id = vim.lsp.start_client({
    name = 'tkldr',
    cmd = cmd,
    -- The server needs no folder: unsaved buffers are checked as they are.
    root_dir = vim.fn.getcwd(),
  })
  vim.g.tkldr_lsp_client = id
end
if not id then
  cannot_start("'" .. table.concat(cmd, ' ') .. "' did not start")
  return
end
vim.lsp.buf_attach_client(buf, id)
-- Neovim 0.7 goes on sending a renamed buffer's changes (:saveas, :file)
-- under the new name without opening it there, and the server, which knows
-- the old name alone, would drop them: the buffer is closed under its old
-- name and opened under the new one. Where Neovim does so itself, the
-- server takes the repeat as it is.
local uri = vim.uri_from_bufnr(buf)
vim.api.nvim_create_autocmd('BufFilePost', {
  group = vim.api.nvim_create_augroup('tkldr_lsp_rename_' .. buf, { clear = true }),
  buffer = buf,
  callback = function()
    local renamed = vim.uri_from_bufnr(buf)
    local now = vim.lsp.get_client_by_id(id)
    if renamed ~= uri and now and not now.is_stopped() then
      now.notify('textDocument/didClose', { textDocument = { uri = uri } })
      local eol = ({ dos = '\r\n', mac = '\r' })[vim.bo[buf].fileformat] or '\n'
      local text = table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), eol)
      if vim.bo[buf].eol then
        text = text .. eol
      end
      local versions = vim.lsp.util.buf_versions
      now.notify('textDocument/didOpen', { textDocument = {
        uri = renamed, languageId = 'tpd', version = versions and versions[buf] or 0, text = text,
      } })
    end
    uri = renamed
  end,
})
vim.bo[buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
-- K shows what the token under the cursor types, not a man page.
vim.keymap.set('n', 'K', vim.lsp.buf.hover, { buffer = buf, desc = 'tkldr: hover' })
-- Neovim 0.9 and later colour the server's semantic tokens: each kind gets
-- the syntax file's colour for it, unless the colour scheme sets one.
if vim.fn.has('nvim-0.9') == 1 then
  for kind, group in pairs({
    keyNumber = 'Label', keyName = 'Special', modifier = 'Special', delay = 'Statement',
    rawByte = 'Statement', ['repeat'] = 'Statement', comment = 'Comment', text = 'Normal',
    unknownName = 'Error',
  }) do
    vim.api.nvim_set_hl(0, '@lsp.type.' .. kind .. '.tpd', { link = group, default = true })
  end
end
