-- Kestrel's tables in the host's database. Runs unchanged on SQLite and
-- PostgreSQL (names unquoted, so letter case does not matter); on Oracle the
-- host's own tables and its sf_init_date function stand in their place.

-- The settings store: one row per value, scoped by the task number in
-- VC_TAB_CAPTION.
create table TSYSCONFIGURE (
  VC_CLASS_NAME    varchar(64)   not null,
  C_TYPE           varchar(4)    not null,
  VC_TAB_CAPTION   varchar(32)   not null,
  VC_GROUP_CAPTION varchar(64)   not null,
  VC_VALUE_NAME    varchar(64)   not null,
  VC_VALUE         varchar(2000),
  L_OPERATOR_NO    integer
);
create index idx_tsysconfigure_task on TSYSCONFIGURE (VC_TAB_CAPTION, VC_CLASS_NAME);

-- The host's thread count per task.
create table tconvertset (
  l_serial_no    integer not null primary key,
  l_thread_count integer
);

-- Price-type conversions: market and back-end price type to the price type
-- of the request file.
create table tentrustdirectiondetail (
  c_market_no         varchar(8) not null,
  c_price_type        varchar(8),
  c_branch_price_type varchar(8)
);

-- The business date, as text (eight digits: year, month, day).
create table tsysteminfo (
  vc_init_date varchar(20) not null
);

-- So that "select sf_init_date from dual" runs as it does on Oracle.
create view dual as select vc_init_date as sf_init_date from tsysteminfo;
