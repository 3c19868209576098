" Stencils of the touchpad: *.tpd. Vim and Neovim both read this.
autocmd BufNewFile,BufRead *.tpd,*.TPD setfiletype tpd
