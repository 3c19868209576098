-- Neovim (0.7 and later): stencil buffers get tkldr's language server, one
-- server for all of them, which checks each buffer as it is typed.
-- let g:tkldr_lsp = v:false keeps it off; g:tkldr_lsp_cmd names another
-- command, a list such as { 'tkldr', '--lsp' }.
vim.bo.commentstring = '<REM %s>'
if vim.g.tkldr_lsp == false or vim.g.tkldr_lsp == 0 then
  return
end
local cmd = vim.g.tkldr_lsp_cmd or { 'tkldr', '--lsp' }
if vim.fn.executable(cmd[1]) ~= 1 then
  return
end
local buf = vim.api.nvim_get_current_buf()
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
if id then
  vim.lsp.buf_attach_client(buf, id)
  vim.bo[buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
end
