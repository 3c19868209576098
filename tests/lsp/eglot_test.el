;;; eglot_test.el --- Emacs with Eglot as a stencil writer uses it  -*- lexical-binding: t -*-
;; The configuration of tkldr(1) and the README, a CR LF stencil with an
;; error: the diagnostic at its place and no line-end warning, a hover, the
;; quick fix that leaves the buffer clean, completion, formatting; an
;; LF-only stencil does get the line-end warning, until saved with CR LF,
;; and is still checked when written under another name; a layout given as
;; initializationOptions stays in force.
;; Run by eglot_test.sh, headless: the server is started as eglot-ensure
;; would, without its wait for a command loop.
(require 'eglot)
(require 'cl-lib)

(define-derived-mode tpd-mode prog-mode "Stencil"
  "Stencils of the touchpad."
  ;; < and > end a name, so that completion after < takes the name alone.
  (modify-syntax-entry ?< ".")
  (modify-syntax-entry ?> ".")
  (setq-local comment-start "<REM " comment-end ">"))
(add-to-list 'auto-mode-alist '("\\.tpd\\'" . tpd-mode))
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(tpd-mode "tkldr" "--lsp")))
;; The server under test in place of the installed one.
(setq eglot-server-programs
      (cons (list 'tpd-mode (getenv "TKLDR_LSP_SERVER")) eglot-server-programs))

(defvar tkldr-failures nil)
(defun tkldr-check (ok what)
  (unless ok (push what tkldr-failures)))

(defun tkldr-wait (predicate)
  "Run the server's answers and Flymake until PREDICATE holds; its value.
Changes go out and Flymake runs on idle timers, which a batch Emacs never
reaches: both are run here."
  (let ((deadline (+ (float-time) 10)) value)
    (while (and (not (setq value (funcall predicate))) (< (float-time) deadline))
      (when (eglot-current-server) (eglot--signal-textDocument/didChange))
      (accept-process-output nil 0.05)
      (when (bound-and-true-p flymake-mode) (flymake-start)))
    value))

(defun tkldr-findings (type)
  (cl-remove-if-not (lambda (d) (eq (flymake-diagnostic-type d) type))
                    (flymake-diagnostics)))

(defun tkldr-open (file contents)
  (with-temp-file file
    (set-buffer-multibyte nil)
    (insert contents))
  (find-file file)
  (apply #'eglot (eglot--guess-contact))
  (tkldr-check (eq major-mode 'tpd-mode) (format "%s is in %s" file major-mode))
  (tkldr-check (eglot-current-server) (format "no server for %s" file)))

(defun tkldr-run (dir)
  ;; A CR LF stencil on disk, held as LF lines in the buffer.
  (tkldr-open (expand-file-name "fix.tpd" dir) "<0>\r\n<DELAY=20>\r\n<1>a<ENTR>\r\n<2>b\r\n")
  (tkldr-check (eq (coding-system-eol-type buffer-file-coding-system) 1)
               "the CR LF file is not read as dos")
  (let ((error (car (tkldr-wait (lambda () (tkldr-findings 'eglot-error))))))
    (tkldr-check error "no error for <ENTR>")
    (when error
      (save-excursion
        (goto-char (flymake-diagnostic-beg error))
        (tkldr-check (and (= (line-number-at-pos) 3) (= (current-column) 4))
                     (format "the error is at %d:%d, not 3:4"
                             (line-number-at-pos) (current-column))))))
  (tkldr-check (null (tkldr-findings 'eglot-warning))
               (format "a CR LF stencil got warnings: %S"
                       (mapcar #'flymake-diagnostic-text (tkldr-findings 'eglot-warning))))

  (goto-char (point-min))
  (forward-line 2)
  (let* ((hover (jsonrpc-request (eglot--current-server-or-lose) :textDocument/hover
                                 (eglot--TextDocumentPositionParams)))
         (text (plist-get (plist-get hover :contents) :value)))
    (tkldr-check (and text (string-match-p "key 1" text)) (format "hover on <1> said %S" text)))

  (forward-char 5)
  (eglot-code-actions (point) nil "quickfix" t)
  (tkldr-check (equal (buffer-substring (line-beginning-position) (line-end-position))
                      "<1>a<ENTER>")
               (format "the quick fix left %S"
                       (buffer-substring (line-beginning-position) (line-end-position))))
  (tkldr-check (tkldr-wait (lambda () (null (flymake-diagnostics))))
               (format "after the fix: %S" (mapcar #'flymake-diagnostic-text (flymake-diagnostics))))
  ;; Completion after a < behind other text: the name alone is matched and
  ;; completed, its > added.
  (goto-char (point-max))
  (insert "<4>b<NENT")
  (eglot--signal-textDocument/didChange)
  (completion-at-point)
  (tkldr-check (equal (buffer-substring (line-beginning-position) (line-end-position))
                      "<4>b<NENTER>")
               (format "completion after <NENT left %S"
                       (buffer-substring (line-beginning-position) (line-end-position))))
  (delete-region (line-beginning-position) (line-end-position))
  (when (eglot--server-capable :documentFormattingProvider)
    (goto-char (point-max))
    (insert "<3><enter>")
    (eglot-format-buffer)
    (tkldr-check (string-match-p "^<3><ENTER>$" (buffer-string))
                 (format "formatted: %S" (buffer-string)))
    (tkldr-check (not (string-match-p "\r" (buffer-string)))
                 "formatting put carriage returns into a dos buffer"))

  ;; An LF-only stencil on disk: the device would get it so.
  (tkldr-open (expand-file-name "lf.tpd" dir) "<0>\n<DELAY=20>\n<1>a\n")
  (tkldr-check (tkldr-wait (lambda ()
                             (cl-find-if (lambda (d)
                                           (string-match-p "ends in a line feed"
                                                           (flymake-diagnostic-text d)))
                                         (tkldr-findings 'eglot-warning))))
               "an LF-only stencil got no line-end warning")
  ;; Its line ends set to CR LF and saved: the warning goes with the save.
  (set-buffer-file-coding-system 'dos)
  (save-buffer)
  (tkldr-check (tkldr-wait (lambda () (null (tkldr-findings 'eglot-warning))))
               (format "after saving with CR LF: %S"
                       (mapcar #'flymake-diagnostic-text (tkldr-findings 'eglot-warning))))
  ;; Written under another name (C-x C-w), it is still checked as it changes.
  (write-file (expand-file-name "renamed.tpd" dir))
  (goto-char (point-max))
  (insert "<2><FOO>\n")
  (tkldr-check (tkldr-wait (lambda () (tkldr-findings 'eglot-error)))
               "a buffer written under another name got no error for <FOO>")
  (eglot-shutdown-all)

  ;; The layout as initializationOptions: it stays in force after the
  ;; settings Eglot sends on connecting.
  (setq eglot-server-programs
        (list (list 'tpd-mode (getenv "TKLDR_LSP_SERVER")
                    :initializationOptions '(:layout "de"))))
  (tkldr-open (expand-file-name "layout.tpd" dir) "<0>\r\n<DELAY=20>\r\n<1>z\303\244\r\n")
  (goto-char (point-min))
  (forward-line 2)
  (forward-char 4)
  (let* ((hover (tkldr-wait (lambda ()
                              (jsonrpc-request (eglot--current-server-or-lose)
                                               :textDocument/hover
                                               (eglot--TextDocumentPositionParams)))))
         (text (plist-get (plist-get hover :contents) :value)))
    (tkldr-check (and text (string-match-p "on layout 'de'" text))
                 (format "with the layout de as initializationOptions, the hover on \u00e4 said %S"
                         text)))
  (eglot-shutdown-all))

(let ((dir (make-temp-file "tkldr-eglot" t)))
  (condition-case err
      (tkldr-run dir)
    (error (push (format "%S" err) tkldr-failures)))
  (delete-directory dir t)
  (when tkldr-failures
    (dolist (f (reverse tkldr-failures)) (message "eglot: %s" f))
    (kill-emacs 1))
  (kill-emacs 0))
