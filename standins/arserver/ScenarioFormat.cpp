#include "Scenario.h"

namespace arserver {

const char* ScenarioFormat() {
  return R"(SCENARIO FORMAT
  A text file, one statement a line. Blank lines and lines whose first
  non-blank character is '#' are ignored; leading blanks are ignored. A
  statement is a keyword and its arguments. Text is UTF-8 (converted to GBK
  on the wire; --encoding gbk takes the file's bytes as they are).

  request FUNCTION BRANCH SENDER_ID
      Starts a request: function number (tag 5), branch number (tag 6) and
      sender id (tag 12), decimal. The lines up to the next request, pause,
      wait, await or touch (or the end of the file) describe its body and its
      answer; an optional "end" line closes it explicitly.
    columns NAME|NAME|...      the body's column names, in order
    row VALUE|VALUE|...        one body row, a value for every column
    body none                  send no tag 8 at all
    body raw TEXT              send TEXT as tag 8, byte for byte (escapes below)
      Without columns and body lines the body is an empty packet (no columns,
      no rows).
    expect none                no answer may arrive for this request
    expect code N              the answer's return code (tag 7; absent is 0)
    expect columns NAME|...    the answer body's column names, exactly, in order
    expect rows N              the number of answer rows
    expect row VALUE|...       the next answer row; once one is given, the
                               answer must have exactly as many rows as there
                               are "expect row" lines
    expect or-error N          an error answer (columns error_no|error_info,
                               one row) with error_no N is right as well, in
                               place of the other expectations
      Without expect lines any answer is accepted, but one must arrive.
      Every answer must also carry the request's function, branch and sender id.
  pause MS
      Waits MS milliseconds before sending the next request (answers are
      collected meanwhile).
  wait
      Waits until every request sent so far is answered (or --timeout).
  await FILE
      Waits until FILE exists (for --timeout at most; a file that does not
      come fails the run), so that whoever runs the simulator can hold the
      next requests back until the task is in the state they must meet.
  touch FILE
      Creates FILE (empty) once every request before it has been sent, so
      that whoever runs the simulator learns that they went out. A relative
      FILE is taken from the simulator's working directory.

  Values and names are separated by '|' and trimmed of surrounding blanks.
  Escapes: \| a bar, \\ a backslash, \s a blank, \n a line feed, \0 a zero
  byte (raw bodies), \xHH a byte. In an expected row, * alone matches any
  value and \* is a literal star; "{sender}" stands for the request's sender
  id (in load mode, the sender id the copy was given). An expected value
  matches when it is the same text, or when both it and the answer's value
  are decimal numbers of equal value ("1000.50" matches "1000.5").

LOAD MODE (--load N)
  The scenario's requests are templates, sent in turn until N requests have
  gone out, at --rate R requests a second (0: as fast as possible). Copy i
  (from 0) gets the sender id --sender-base + i, so that every copy is told
  apart; pause, wait, await and touch lines are ignored. Every copy's
  answer is checked against its template's expectation.

EXAMPLE
  # an unsupported function is refused with error 3
  request 722 8 1001
    columns fund_account
    row 100001
    expect columns error_no|error_info
    expect row 3|功能号722不支持
  # a request that cannot be forwarded (here: no body) is answered with error 4
  request 701 8 1003
    body none
    expect row 4|请求未能转发:包体为空或无法解析
  # a query with one answer row whose value depends on the client's data
  request 702 8 1002
    columns fund_account|password|stock_code
    row 100001|secret|600000
    expect code 0
    expect columns enable_amount
    expect row *
  wait
)";
}

}  // namespace arserver
