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
