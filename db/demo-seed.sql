-- The demo task, number 1, on a database made with schema.sql. Runs
-- unchanged on SQLite and PostgreSQL.
--
-- The AR server is 127.0.0.1:19980; the demo points the task at the port of
-- its own AR simulator with "kestrel-db settings set 1 ARPort <port>". The
-- exchange-file directories are relative to the host's working directory
-- (the demo runs the host from the repository root); the demo may set
-- absolute ones the same way.

insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'ARIP', '127.0.0.1', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'ARPort', '19980', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'iNoReqWait', '100', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'iReqSendedWait', '10', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'iTimeOut', '15', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'RequestFileDire', 'var/demo/request', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'ResponseFileDire', 'var/demo/response', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'BDFileDire', 'var/demo/target', -99);

-- Demo keys only: a real installation sets its own with kestrel-db.
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'PasswordScrambleKey', 'KsDemo7', -99);
insert into TSYSCONFIGURE (VC_CLASS_NAME, C_TYPE, VC_TAB_CAPTION, VC_GROUP_CAPTION, VC_VALUE_NAME, VC_VALUE, L_OPERATOR_NO)
  values ('NewTran_INI', '4', '1', 'KESTREL', 'PasswordFallbackKey', 'Falcon', -99);

insert into tconvertset (l_serial_no, l_thread_count) values (1, 6);

-- Shanghai (1) and Shenzhen (2): limit orders keep "0"; the market-order
-- kinds of the back end map to the client's codes.
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('1', '0', '0');
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('2', '0', '0');
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('1', 'U', 'a');
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('2', 'U', 'a');
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('2', 'Q', 'b');
insert into tentrustdirectiondetail (c_market_no, c_price_type, c_branch_price_type) values ('1', 'R', 'c');

insert into tsysteminfo (vc_init_date) values ('20261222');
