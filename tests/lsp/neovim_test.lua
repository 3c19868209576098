-- Neovim 0.7 as a stencil writer uses it: the shipped file-type files start
-- the server for an unsaved buffer in a folder that does not exist; the
-- buffer gets CR LF line ends, its diagnostics, a hover on K, a completion
-- and a quick fix; saving with CR LF takes the line-end warning away, a
-- renamed buffer is still checked, and the server is shut down. A file on
-- disk keeps its line ends, and a server that cannot be started is said.
-- Run by neovim_test.sh.
local server = os.getenv('TKLDR_LSP_SERVER')
local status_file = os.getenv('TKLDR_LSP_STATUS')
local failures = {}
local function check(ok, what)
  if not ok then
    table.insert(failures, what)
  end
end

local function run()
  -- The server's own exit status, seen through a shell around it.
  vim.g.tkldr_lsp_cmd = { 'sh', '-c', '"$0"; echo $? > "$1"', server, status_file }
  vim.cmd('filetype plugin on')
  vim.cmd('syntax on')
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TKLDR_LSP_DIR') .. '/no-such-folder/new.tpd'))
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo.filetype == 'tpd', 'filetype is ' .. vim.bo.filetype)
  local id = vim.g.tkldr_lsp_client
  check(id ~= nil, 'no client started')
  if not id then
    return
  end
  local client = vim.lsp.get_client_by_id(id)
  check(vim.wait(5000, function() return client.initialized end), 'the server did not initialize')
  check(vim.bo.fileformat == 'dos', 'a new stencil has fileformat ' .. vim.bo.fileformat)
  check(vim.bo.omnifunc == 'v:lua.vim.lsp.omnifunc', 'omnifunc is ' .. vim.bo.omnifunc)
  local k = vim.fn.maparg('K', 'n', false, true)
  check(k.buffer == 1 and k.desc == 'tkldr: hover', 'K is no hover in the buffer')

  local function errors()
    return vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })
  end
  local function settle(lines)
    vim.api.nvim_buf_set_lines(buf, 0, -1, false, lines)
    -- Diagnostics for this text: wait until what was published changes.
    vim.wait(300)
  end

  settle({ '<0>', '<DELAY=0>', '<1>a', '<2><FOO>' })
  check(vim.wait(5000, function() return #errors() == 1 end), 'no error for <FOO>')
  local e = errors()[1]
  if e then
    check(e.lnum == 3 and e.col == 3, ('error at %d:%d, not 3:3'):format(e.lnum, e.col))
  end

  -- é and the emoji before the error: the client turns the server's UTF-16
  -- units back into bytes, which puts the error on the token.
  settle({ '<0>', '<DELAY=0>', '<1><REM é😀><FOO>' })
  check(vim.wait(5000, function()
    local now = errors()[1]
    return now and now.lnum == 2
  end), 'no error on line 3')
  e = errors()[1]
  if e then
    check(e.col == 15, ('error at byte %d, not 15'):format(e.col))
  end

  -- The quick fix, chosen as a user picks the first of the list.
  settle({ '<0>', '<DELAY=0>', '<1>a<ENTR>' })
  check(vim.wait(5000, function() return #errors() == 1 end), 'no error for <ENTR>')
  vim.api.nvim_win_set_cursor(0, { 3, 5 })
  vim.ui.select = function(items, _, on_choice)
    on_choice(items[1], 1)
  end
  vim.lsp.buf.code_action()
  check(vim.wait(5000, function()
    return vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1] == '<1>a<ENTER>'
  end), 'the quick fix left ' .. tostring(vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1]))
  check(vim.wait(5000, function() return #errors() == 0 end), 'the error stayed after the fix')

  settle({ '<0>', '<DELAY=0>', '<1>a<ENTER><F13>', '<2><EN' })
  -- The syntax file knows the names of the tables.
  local function group(line, col)
    return vim.fn.synIDattr(vim.fn.synID(line, col, 1), 'name')
  end
  check(group(3, 1) == 'tpdKeyNumber', '<1> is highlighted as ' .. group(3, 1))
  check(group(3, 5) == 'tpdKeyName', '<ENTER> is highlighted as ' .. group(3, 5))
  check(group(3, 12) == 'tpdUnknown', '<F13> is highlighted as ' .. group(3, 12))
  check(group(1, 1) == 'tpdKeyNumber' and group(2, 1) == 'tpdControl', 'the header is not highlighted')

  local uri = vim.uri_from_bufnr(buf)
  local hover = client.request_sync('textDocument/hover',
    { textDocument = { uri = uri }, position = { line = 2, character = 5 } }, 5000, buf)
  local text = hover and hover.result and hover.result.contents and hover.result.contents.value or ''
  check(text:find('5A', 1, true) and text:find('Enter', 1, true), 'hover on <ENTER> said: ' .. text)

  local completion = client.request_sync('textDocument/completion',
    { textDocument = { uri = uri }, position = { line = 3, character = 6 } }, 5000, buf)
  local found = false
  for _, item in ipairs(completion and completion.result or {}) do
    if item.label == 'ENTER' then
      found = item.textEdit and item.textEdit.newText == 'ENTER>'
    end
  end
  check(found, 'completion after <EN offers no ENTER')

  -- An LF stencil on disk is warned about; its line ends set to CR LF and
  -- saved, the warning goes with the save, no change needed.
  local saved = os.getenv('TKLDR_LSP_DIR') .. '/saved.tpd'
  local file = io.open(saved, 'wb')
  file:write('<0>\n<DELAY=0>\n<1>a\n')
  file:close()
  vim.cmd('edit ' .. vim.fn.fnameescape(saved))
  local function line_end_warned()
    for _, d in ipairs(vim.diagnostic.get(0)) do
      if d.code == 'no-carriage-return' then
        return true
      end
    end
    return false
  end
  check(vim.wait(5000, line_end_warned), 'an LF stencil on disk got no line-end warning')
  vim.cmd('set fileformat=dos | write')
  check(vim.wait(5000, function() return not line_end_warned() end),
    'the line-end warning stayed after :set ff=dos and :write')

  -- Saved under another name, the buffer is still checked as it changes.
  vim.cmd('saveas ' .. vim.fn.fnameescape(os.getenv('TKLDR_LSP_DIR') .. '/renamed.tpd'))
  vim.api.nvim_buf_set_lines(0, 2, 3, false, { '<1><FOO>' })
  check(vim.wait(5000, function()
    local found = vim.diagnostic.get(0, { severity = vim.diagnostic.severity.ERROR })[1]
    return found and found.lnum == 2 and found.message:find('FOO', 1, true) ~= nil
  end), 'a buffer saved under another name got no error for <FOO>')

  client.stop()
  check(vim.wait(5000, function() return client.is_stopped() end), 'the server did not stop')
  vim.wait(5000, function()
    local f = io.open(status_file)
    if f then
      f:close()
    end
    return f ~= nil
  end)

  -- A stencil on disk with LF line ends keeps them.
  local lf = os.getenv('TKLDR_LSP_DIR') .. '/lf.tpd'
  local f = io.open(lf, 'wb')
  f:write('<0>\n<DELAY=0>\n<1>a\n')
  f:close()
  vim.g.tkldr_lsp = false
  vim.cmd('edit ' .. vim.fn.fnameescape(lf))
  check(vim.bo.fileformat == 'unix', 'an LF stencil on disk got fileformat ' .. vim.bo.fileformat)

  -- No server to start: one message says why.
  local said = {}
  vim.notify = function(message)
    table.insert(said, message)
  end
  vim.g.tkldr_lsp = nil
  vim.g.tkldr_lsp_cmd = { '/no/such/tkldr', '--lsp' }
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TKLDR_LSP_DIR') .. '/other.tpd'))
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TKLDR_LSP_DIR') .. '/third.tpd'))
  check(#said == 1 and said[1]:find('/no/such/tkldr', 1, true) ~= nil,
    'without a server the messages were: ' .. table.concat(said, ' | '))
end

local ok, err = pcall(run)
check(ok, tostring(err))
if #failures > 0 then
  io.stderr:write('neovim: ' .. table.concat(failures, '\nneovim: ') .. '\n')
  vim.cmd('cquit 1')
end
vim.cmd('qall!')
