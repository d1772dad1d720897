-- The lab server's side of the trial deposit: every journal row a station writes, stored once,
-- append-only, keyed by (run id, row position), and the roles that may add, read and enrol.
-- Applying this again changes nothing that exists, and brings a server set up by an earlier
-- version to this one. Only a superuser applies it (`esptest-analyze --init-server URL` with a
-- superuser's address, or scripts/lab-server.sh, which does it at every start): whoever could
-- change these tables' triggers or policies could also switch them off.
--
-- Roles (made here, NOLOGIN all):
--   esptest_owner    owns the database, the schema, the tables and the checking functions.
--                    Nobody logs in as it.
--   esptest_station  a station: adds rows and reads its own rows only (row-level security);
--                    it can neither start nor continue a run under another station's role.
--   esptest_auditor  reads every row and the role log; writes nothing.
--   esptest_admin    enrols and retires stations (esptest.add_station, esptest.retire_station)
--                    and reads the role log; no right on any row.
--   esptest_roles    owns the enrolling functions (CREATEROLE); nobody logs in as it.
-- Login roles are made with esptest.enrol(name, kind) (superuser) or esptest.add_station(name)
-- (esptest_admin): each is a member of one group, gets a password made on the server, and every
-- such change is written to esptest.role_log.
--
-- Needs PostgreSQL 14 or later (CREATE OR REPLACE TRIGGER; sha256 and gen_random_uuid are built
-- in since 11 and 13) and a database whose encoding holds UTF-8 text.

BEGIN;
SET LOCAL client_min_messages = warning;

-- Two administrators applying it at once take turns.
SELECT pg_advisory_xact_lock(7302205139455661331);

DO $setup$
BEGIN
    IF NOT (SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user) THEN
        RAISE EXCEPTION 'only a superuser sets up the esptest lab server (it makes roles and '
                        'owns nothing itself)' USING ERRCODE = '42501';
    END IF;
END
$setup$;

-- The group roles, with exactly these attributes whatever they had.
DO $roles$
DECLARE
    wanted text[] := ARRAY['esptest_owner', 'esptest_station', 'esptest_auditor', 'esptest_admin',
                           'esptest_roles'];
    name text;
BEGIN
    FOREACH name IN ARRAY wanted LOOP
        IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = name) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', name);
        END IF;
        EXECUTE format('ALTER ROLE %I NOLOGIN NOSUPERUSER NOCREATEDB NOREPLICATION NOBYPASSRLS '
                       'CONNECTION LIMIT -1 PASSWORD NULL', name);
    END LOOP;
    ALTER ROLE esptest_owner NOINHERIT NOCREATEROLE;
    ALTER ROLE esptest_roles NOINHERIT CREATEROLE;
    ALTER ROLE esptest_station INHERIT NOCREATEROLE;
    ALTER ROLE esptest_auditor INHERIT NOCREATEROLE;
    ALTER ROLE esptest_admin INHERIT NOCREATEROLE;
END
$roles$;

CREATE SCHEMA IF NOT EXISTS esptest;

-- Who was made what, and when: written by the enrolling functions, never changed.
CREATE TABLE IF NOT EXISTS esptest.role_log (
    id       bigint      GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    at       timestamptz NOT NULL DEFAULT clock_timestamp(),
    by_role  text        NOT NULL DEFAULT session_user,
    action   text        NOT NULL,
    role     text        NOT NULL
);

-- An earlier version gave stations their rights on the table directly: each role that could add
-- rows becomes a station of its own, and no role keeps a right of its own on the table.
DO $earlier$
DECLARE
    holder record;
BEGIN
    IF to_regclass('esptest.journal_rows') IS NULL THEN
        RETURN;
    END IF;
    FOR holder IN
        SELECT a.grantee::regrole::text AS role, bool_or(a.privilege_type = 'INSERT') AS adds
        FROM pg_catalog.pg_class AS c, aclexplode(c.relacl) AS a
        WHERE c.oid = 'esptest.journal_rows'::regclass AND a.grantee <> 0
          AND a.grantee <> c.relowner
          AND a.grantee::regrole::text NOT IN ('esptest_station', 'esptest_auditor',
                                               'esptest_owner')
        GROUP BY a.grantee
    LOOP
        EXECUTE format('REVOKE ALL ON esptest.journal_rows FROM %I', holder.role);
        IF holder.adds THEN
            EXECUTE format('GRANT esptest_station TO %I', holder.role);
            INSERT INTO esptest.role_log (action, role)
                VALUES ('station (its own grant of an earlier version)', holder.role);
        ELSE
            INSERT INTO esptest.role_log (action, role)
                VALUES ('grant of an earlier version revoked', holder.role);
        END IF;
    END LOOP;
END
$earlier$;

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
COMMENT ON TABLE esptest.journal_rows IS 'esptest deposited journal rows';

-- Refuses a row that does not continue its run: row 1 must be the run row and start the chain
-- from the run's own seed; row n needs row n - 1 stored, by the same role, and must carry
-- SHA-256(row n - 1's chain value || this line up to its last comma). A row sent again with the
-- very same bytes by the role that stored it is passed over, so a station resuming after a crash
-- stores nothing twice. It runs as the tables' owner so that it sees every station's rows (a
-- station itself sees only its own): a run another role began is refused by name.
--
-- SQLSTATEs a station tells apart: ES001 a row that does not continue its run, ES002 a row
-- already stored with other bytes, ES003 a run another role began, ES004 a change or removal.
CREATE OR REPLACE FUNCTION esptest.journal_rows_check() RETURNS trigger
LANGUAGE plpgsql
SECURITY DEFINER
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
        IF stored.station <> NEW.station THEN
            RAISE EXCEPTION 'run % is deposited by another role', NEW.run_id
                USING ERRCODE = 'ES003';
        END IF;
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

-- Stored rows are never changed or removed, by anyone the tables' grants would let.
CREATE OR REPLACE FUNCTION esptest.journal_rows_append_only() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp
AS $function$
BEGIN
    RAISE EXCEPTION '% rows are never changed or removed', TG_TABLE_NAME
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
CREATE OR REPLACE TRIGGER role_log_append_only
    BEFORE UPDATE OR DELETE ON esptest.role_log
    FOR EACH ROW EXECUTE FUNCTION esptest.journal_rows_append_only();
CREATE OR REPLACE TRIGGER role_log_no_truncate
    BEFORE TRUNCATE ON esptest.role_log
    FOR EACH STATEMENT EXECUTE FUNCTION esptest.journal_rows_append_only();

-- A station sees and adds only rows under its own name; the auditor sees all. Roles with no
-- policy (the administrator among them) see and add nothing, whatever they are granted.
ALTER TABLE esptest.journal_rows ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS station_reads ON esptest.journal_rows;
CREATE POLICY station_reads ON esptest.journal_rows FOR SELECT TO esptest_station
    USING (station = session_user);
DROP POLICY IF EXISTS station_adds ON esptest.journal_rows;
CREATE POLICY station_adds ON esptest.journal_rows FOR INSERT TO esptest_station
    WITH CHECK (station = session_user);
DROP POLICY IF EXISTS auditor_reads ON esptest.journal_rows;
CREATE POLICY auditor_reads ON esptest.journal_rows FOR SELECT TO esptest_auditor
    USING (true);

-- Makes a login role of one kind ('station', 'auditor' or 'administrator'), a member of that
-- group alone, with a password drawn on the server, which it returns: the password never stands
-- in a statement, so no server log can hold it. The name is refused unless it is a plain lower-case
-- name no role has yet. Logged in esptest.role_log.
CREATE OR REPLACE FUNCTION esptest.enrol(name text, kind text) RETURNS text
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $function$
DECLARE
    grp      text := CASE kind WHEN 'station' THEN 'esptest_station'
                               WHEN 'auditor' THEN 'esptest_auditor'
                               WHEN 'administrator' THEN 'esptest_admin' END;
    password text;
BEGIN
    IF grp IS NULL THEN
        RAISE EXCEPTION 'no such kind of role: %', kind USING ERRCODE = '22023';
    END IF;
    IF name IS NULL OR name !~ '^[a-z][a-z0-9_]{0,62}$' OR name ~ '^(pg_|esptest_)'
       OR name IN ('public', 'none') THEN
        RAISE EXCEPTION 'not a name for a role: "%" (a to z, 0 to 9 and _, a letter first)',
            name USING ERRCODE = '42602';
    END IF;
    PERFORM pg_advisory_xact_lock(7302205139455661332);
    IF EXISTS (SELECT FROM pg_catalog.pg_roles AS r WHERE r.rolname = name) THEN
        RAISE EXCEPTION 'a role named "%" exists already', name USING ERRCODE = '42710';
    END IF;
    password := encode(sha256(convert_to(gen_random_uuid()::text || gen_random_uuid()::text,
                                         'UTF8')), 'hex');
    -- A station holds one connection; a few more leave room for an analysis and a restart.
    EXECUTE format('CREATE ROLE %I LOGIN INHERIT CONNECTION LIMIT 8 IN ROLE %I', name, grp);
    BEGIN
        EXECUTE format('ALTER ROLE %I PASSWORD %L', name, password);
    EXCEPTION WHEN OTHERS THEN
        -- Raised afresh so that the statement, which holds the password, is not quoted.
        RAISE EXCEPTION 'the password of "%" could not be set', name USING ERRCODE = SQLSTATE;
    END;
    INSERT INTO esptest.role_log (action, role) VALUES (kind || ' enrolled', name);
    RETURN password;
END
$function$;

-- The administrator's two: a new station, and a station that may no longer log in (its rows
-- stay).
CREATE OR REPLACE FUNCTION esptest.add_station(name text) RETURNS text
LANGUAGE sql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $function$ SELECT esptest.enrol(name, 'station') $function$;

CREATE OR REPLACE FUNCTION esptest.retire_station(name text) RETURNS void
LANGUAGE plpgsql
SECURITY DEFINER
SET search_path = pg_catalog, pg_temp
AS $function$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_auth_members AS m
                   JOIN pg_catalog.pg_roles AS r ON r.oid = m.member
                   WHERE r.rolname = name AND m.roleid = 'esptest_station'::regrole) THEN
        RAISE EXCEPTION 'no station named "%"', name USING ERRCODE = '42704';
    END IF;
    EXECUTE format('ALTER ROLE %I NOLOGIN', name);
    INSERT INTO esptest.role_log (action, role) VALUES ('station retired', name);
END
$function$;

-- Owners: nothing here belongs to whoever applied it.
ALTER SCHEMA esptest OWNER TO esptest_owner;
ALTER TABLE esptest.journal_rows OWNER TO esptest_owner;
ALTER TABLE esptest.role_log OWNER TO esptest_owner;
ALTER FUNCTION esptest.journal_rows_check() OWNER TO esptest_owner;
ALTER FUNCTION esptest.journal_rows_append_only() OWNER TO esptest_owner;
ALTER FUNCTION esptest.enrol(text, text) OWNER TO esptest_roles;
ALTER FUNCTION esptest.add_station(text) OWNER TO esptest_roles;
ALTER FUNCTION esptest.retire_station(text) OWNER TO esptest_roles;

-- Rights, all of them: whatever else a role holds here was not given by this program.
REVOKE ALL ON SCHEMA esptest FROM PUBLIC;
GRANT USAGE ON SCHEMA esptest TO esptest_station, esptest_auditor, esptest_admin, esptest_roles;
REVOKE ALL ON esptest.journal_rows, esptest.role_log FROM PUBLIC;
GRANT SELECT, INSERT ON esptest.journal_rows TO esptest_station;
GRANT SELECT ON esptest.journal_rows, esptest.role_log TO esptest_auditor;
GRANT SELECT ON esptest.role_log TO esptest_admin;
GRANT INSERT ON esptest.role_log TO esptest_roles;
REVOKE ALL ON FUNCTION esptest.journal_rows_check(), esptest.journal_rows_append_only(),
    esptest.enrol(text, text), esptest.add_station(text), esptest.retire_station(text)
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION esptest.add_station(text), esptest.retire_station(text)
    TO esptest_admin;
-- The enrolling role may hand out the three groups (PostgreSQL 16 and later ask for this).
GRANT esptest_station, esptest_auditor, esptest_admin TO esptest_roles WITH ADMIN OPTION;

-- The database: its owner is the tables' owner; only the three groups may connect; nobody makes
-- temporary tables.
DO $database$
BEGIN
    EXECUTE format('ALTER DATABASE %I OWNER TO esptest_owner', current_database());
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT ON DATABASE %I TO esptest_station, esptest_auditor, '
                   'esptest_admin', current_database());
END
$database$;

-- The version in place, and a line in the log when it changed.
DO $version$
BEGIN
    IF obj_description('esptest'::regnamespace, 'pg_namespace')
           IS DISTINCT FROM 'esptest lab server, schema 2' THEN
        COMMENT ON SCHEMA esptest IS 'esptest lab server, schema 2';
        INSERT INTO esptest.role_log (action, role) VALUES ('schema 2 applied', current_user);
    END IF;
END
$version$;

COMMIT;
