-- The lab server's side of the trial deposit: every journal row a station writes, stored once,
-- append-only, keyed by (run id, row position). Applying this again changes nothing that exists:
-- `esptest-analyze --init-server URL` runs it as the database's owner, never as a station.
--
-- A station's role needs exactly two grants (README, "lab"):
--   GRANT USAGE ON SCHEMA esptest TO station;
--   GRANT SELECT, INSERT ON esptest.journal_rows TO station;
-- It can then add rows and read them, never change, remove or empty them.
--
-- Needs PostgreSQL 14 or later (CREATE OR REPLACE TRIGGER; sha256 is built in since 11) and a
-- database whose encoding holds UTF-8 text.

BEGIN;

-- Two administrators applying it at once take turns.
SELECT pg_advisory_xact_lock(7302205139455661331);

CREATE SCHEMA IF NOT EXISTS esptest;

-- One row per journal line. `line` holds the line's bytes exactly as the station wrote them, its
-- CR LF left off; `header` holds the file's first line (byte-order mark included) beside row 1.
-- Together they give back each run's journal byte for byte. `chain`, `station` and
-- `deposited_at` are set by the server, whatever a station sends.
CREATE TABLE IF NOT EXISTS esptest.journal_rows (
    run_id       text        NOT NULL,
    position     integer     NOT NULL,
    line         bytea       NOT NULL,
    header       bytea,
    chain        text        NOT NULL,
    station      text        NOT NULL,
    deposited_at timestamptz NOT NULL,
    PRIMARY KEY (run_id, position),
    CONSTRAINT journal_rows_run_id CHECK (run_id ~ '^[0-9a-f]{32}$'),
    CONSTRAINT journal_rows_position CHECK (position >= 1),
    CONSTRAINT journal_rows_header CHECK ((position = 1) = (header IS NOT NULL))
);
COMMENT ON TABLE esptest.journal_rows IS 'esptest deposited journal rows, schema 1';
REVOKE ALL ON esptest.journal_rows FROM PUBLIC;

-- Refuses a row that does not continue its run: row 1 must be the run row and start the chain
-- from the run's own seed; row n needs row n - 1 stored, by the same role, and must carry
-- SHA-256(row n - 1's chain value || this line up to its last comma). A row sent again with the
-- very same bytes is passed over, so a station resuming after a crash stores nothing twice.
--
-- SQLSTATEs a station tells apart: ES001 a row that does not continue its run, ES002 a row
-- already stored with other bytes, ES003 a run another role began, ES004 a change or removal.
CREATE OR REPLACE FUNCTION esptest.journal_rows_check() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $function$
DECLARE
    size     integer := length(NEW.line);
    stored   esptest.journal_rows%ROWTYPE;
    names    text[];
    fields   text[];
    prior    text;
BEGIN
    -- The chain value is the line's last field: 64 hex digits after a comma.
    IF size < 65 OR get_byte(NEW.line, size - 65) <> 44 THEN
        RAISE EXCEPTION 'row % of run % has no chain value', NEW.position, NEW.run_id
            USING ERRCODE = 'ES001';
    END IF;
    NEW.chain := encode(substring(NEW.line FROM size - 63), 'escape');
    IF NEW.chain !~ '^[0-9a-f]{64}$' THEN
        RAISE EXCEPTION 'row % of run % has no chain value', NEW.position, NEW.run_id
            USING ERRCODE = 'ES001';
    END IF;
    NEW.station := session_user;
    NEW.deposited_at := clock_timestamp();

    SELECT * INTO stored FROM esptest.journal_rows
        WHERE run_id = NEW.run_id AND position = NEW.position;
    IF FOUND THEN
        IF stored.line = NEW.line AND stored.header IS NOT DISTINCT FROM NEW.header THEN
            RETURN NULL;
        END IF;
        RAISE EXCEPTION 'row % of run % is already stored with other bytes',
            NEW.position, NEW.run_id USING ERRCODE = 'ES002';
    END IF;

    IF NEW.position = 1 THEN
        -- The run row: its fields by the header's names. RFC 4180 fields, quotes undone.
        SELECT array_agg(CASE WHEN f[1] LIKE '"%'
                              THEN replace(substr(f[1], 2, length(f[1]) - 2), '""', '"')
                              ELSE f[1] END ORDER BY n)
            INTO names
            FROM regexp_matches(ltrim(convert_from(NEW.header, 'UTF8'), chr(65279)) || ',',
                                '("(?:[^"]|"")*"|[^,"]*),', 'g') WITH ORDINALITY AS t(f, n);
        SELECT array_agg(CASE WHEN f[1] LIKE '"%'
                              THEN replace(substr(f[1], 2, length(f[1]) - 2), '""', '"')
                              ELSE f[1] END ORDER BY n)
            INTO fields
            FROM regexp_matches(convert_from(NEW.line, 'UTF8') || ',',
                                '("(?:[^"]|"")*"|[^,"]*),', 'g') WITH ORDINALITY AS t(f, n);
        IF names IS NULL OR fields IS NULL
           OR cardinality(names) <> cardinality(fields)
           OR names[cardinality(names)] <> 'chain'
           OR array_position(names, 'event') IS NULL
           OR array_position(names, 'run') IS NULL
           OR array_position(names, 'time') IS NULL
           OR array_position(names, 'plan') IS NULL
           OR fields[array_position(names, 'event')] <> 'run'
           OR fields[array_position(names, 'run')] <> NEW.run_id THEN
            RAISE EXCEPTION 'row 1 of run % is not the run''s first row', NEW.run_id
                USING ERRCODE = 'ES001';
        END IF;
        prior := encode(sha256(convert_to(
                     'esptest journal' || chr(10)
                     || coalesce(nullif(fields[array_position(names, 'plan')], ''), 'no plan')
                     || chr(10) || NEW.run_id
                     || chr(10) || fields[array_position(names, 'time')], 'UTF8')), 'hex');
    ELSE
        SELECT * INTO stored FROM esptest.journal_rows
            WHERE run_id = NEW.run_id AND position = NEW.position - 1;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'row % of run % comes before row % is stored',
                NEW.position, NEW.run_id, NEW.position - 1 USING ERRCODE = 'ES001';
        END IF;
        IF stored.station <> NEW.station THEN
            RAISE EXCEPTION 'run % is deposited by another role', NEW.run_id
                USING ERRCODE = 'ES003';
        END IF;
        prior := stored.chain;
    END IF;

    IF encode(sha256(convert_to(prior, 'UTF8') || substring(NEW.line FROM 1 FOR size - 64)),
              'hex') <> NEW.chain THEN
        RAISE EXCEPTION 'row % of run %: its chain value does not continue the run',
            NEW.position, NEW.run_id USING ERRCODE = 'ES001';
    END IF;
    RETURN NEW;
END
$function$;

-- Stored rows are never changed or removed, by anyone the table's grants would let.
CREATE OR REPLACE FUNCTION esptest.journal_rows_append_only() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $function$
BEGIN
    RAISE EXCEPTION 'deposited journal rows are never changed or removed'
        USING ERRCODE = 'ES004';
END
$function$;

CREATE OR REPLACE TRIGGER journal_rows_check
    BEFORE INSERT ON esptest.journal_rows
    FOR EACH ROW EXECUTE FUNCTION esptest.journal_rows_check();
CREATE OR REPLACE TRIGGER journal_rows_append_only
    BEFORE UPDATE OR DELETE ON esptest.journal_rows
    FOR EACH ROW EXECUTE FUNCTION esptest.journal_rows_append_only();
CREATE OR REPLACE TRIGGER journal_rows_no_truncate
    BEFORE TRUNCATE ON esptest.journal_rows
    FOR EACH STATEMENT EXECUTE FUNCTION esptest.journal_rows_append_only();

COMMIT;
